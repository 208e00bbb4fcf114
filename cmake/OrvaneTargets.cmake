# Helpers that keep the per-folder build files short.

# orvane_library(<name> <folder>): a static library of every source in the folder.
function(orvane_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    # A folder of headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# orvane_test(<source> LIBS <libs...> [GUI | OFFSCREEN]): one test executable per test source.
# GUI tests run on an Xvfb server of their own (scripts/with-xvfb.sh); the others run headless,
# OFFSCREEN ones (widgets without OpenGL) on Qt's offscreen platform.
function(orvane_test source)
  cmake_parse_arguments(T "GUI;OFFSCREEN" "" "LIBS" ${ARGN})
  get_filename_component(stem ${source} NAME_WE)
  get_filename_component(dir ${source} DIRECTORY)
  get_filename_component(group ${dir} NAME)
  set(target ${group}_${stem})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${T_LIBS})
  target_compile_definitions(${target} PRIVATE ORVANE_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  if(T_GUI)
    add_test(NAME ${target}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:${target}>)
    set_tests_properties(${target} PROPERTIES LABELS gui)
  else()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS headless)
    if(T_OFFSCREEN)
      set_tests_properties(${target} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
  endif()
  set_tests_properties(${target} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} TIMEOUT 600)
endfunction()
