#include "MainWindow.h"
#include "OrvaneApplication.h"
#include "PictureCodecs.h"
#include "QGLWindow.h"
#include "RendererChoice.h"
#include "WorkerTask.h"

#include <GL/freeglut.h>
#include <QPixmap>
#include <QSplashScreen>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>

int main(int argc, char** argv) {
  // The renderer is chosen by the GL library when the first context is made; on X11 the
  // software rasteriser is selected through Mesa's environment switch.
  if (softwareRendererRequested("gl.txt")) {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
  }
  glutInit(&argc, argv);
  OrvaneApplication app(argc, argv);
  // Qt takes the locale from the environment; numbers in files and traces keep a decimal point.
  std::setlocale(LC_NUMERIC, "C");
  int status = 0;
  {
    // Made before the window, so destroyed after it: the end of the program waits for a load of
    // the picture codecs still under way.
    std::future<void> codecsLoaded;

    QPixmap splashPicture(":/Splash/icons/Splash.png");
    QSplashScreen splash(splashPicture);
    splash.show();
    MainWindow window;
    // The picture codecs are not needed for the first frame: they load in the background once it
    // is on screen, long before a picture can be chosen.
    QObject::connect(window.canvas, &QOpenGLWidget::frameSwapped, [&codecsLoaded] {
      if (!codecsLoaded.valid()) codecsLoaded = ov::loadPictureCodecsInBackground();
    });
    window.show();
    splash.finish(&window);
    status = app.exec();
  }
  // A GrabCut run the user gave up may still be going; it cannot be stopped, and the libraries'
  // state it uses must not be destroyed under it: the process then ends without destroying
  // anything further. Every window and file is closed by now.
  if (workersRunning() > 0) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::quick_exit(status);
  }
  return status;
}
