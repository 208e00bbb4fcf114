#include "JpegDataCheck.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs the declarations of stdio.h before it.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// The JPEG library reports errors through a function that must not return: it jumps back to the
// check. Warnings go to emitWarning; a marker or the end of the file met where entropy-coded data
// should still follow is what a cut file gives.
struct CheckErrors {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
  bool cut;
  char message[JMSG_LENGTH_MAX];
};

CheckErrors& errorsOf(j_common_ptr info) { return *reinterpret_cast<CheckErrors*>(info->err); }

[[noreturn]] void leaveOnError(j_common_ptr info) {
  (*info->err->format_message)(info, errorsOf(info).message);
  std::longjmp(errorsOf(info).escape, 1);
}

// Level -1 is a warning; the others are traces. Nothing is printed.
void emitWarning(j_common_ptr info, int level) {
  if (level != -1) return;
  const int code = info->err->msg_code;
  if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF) errorsOf(info).cut = true;
}

// Decodes at an eighth of the size, which still reads every entropy-coded unit while the inverse
// transform keeps only each block's mean. Only plain data lives here: the error jump skips no
// destructor.
bool readAll(jpeg_decompress_struct& info, CheckErrors& errors, const unsigned char* data, unsigned long size) {
  if (setjmp(errors.escape)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * info.output_components, 1);
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

ov::JpegData readJpegData(const std::string& bytes, std::string& damage) {
  jpeg_decompress_struct info{};
  CheckErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = leaveOnError;
  errors.manager.emit_message = emitWarning;
  const bool read =
      readAll(info, errors, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_destroy_decompress(&info);
  if (!read) {
    damage = errors.message;
    return ov::JpegData::Damaged;
  }
  return errors.cut ? ov::JpegData::CutShort : ov::JpegData::Whole;
}
