// The view plug-in's entry, loaded by kxsim only for --view.
#include "ServoBoardView.h"
#include "ViewPlacement.h"
#include "ViewSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

extern "C" __attribute__((visibility("default"))) int
kxsim_view_run(const kxsim::ViewSession *session) {
    static_assert(std::is_same_v<decltype(kxsim_view_run), kxsim::ViewEntry>);
    int argc = 1;
    char name[] = "kxsim";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    if (!QGuiApplication::primaryScreen())
        return 1;

    kxsim::ServoBoardView view(*session->board, std::chrono::milliseconds(session->servoMsPer60));
    view.setWindowTitle(QObject::tr("Virtual ORVN-16 board on %1")
                            .arg(QString::fromLocal8Bit(session->link.c_str())));
    view.resize(view.sizeHint());
    if (session->besideWidth > 0) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Window frames are not known before the first show; leave a little for them.
        const QSize frame(8, 32);
        const QRect place =
            kxsim::placeBeside(view.sizeHint(), view.minimumSize(), frame,
                               QSize(session->besideWidth, session->besideHeight), screen);
        view.resize(place.size() - frame);
        view.move(place.topLeft());
    }
    view.show();

    // The board's loop ends on a signal; the window goes with it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (session->board->finished())
            QCoreApplication::quit();
    });
    watch.start(50);
    QApplication::exec();
    return 0;
}
