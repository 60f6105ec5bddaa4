// Window tests over the recording stand-in of the device library: each starts with no calls.
#pragma once

#include "KxRecorder.h"
#include "Pictures.h"
#include "WindowFixture.h"

#include <QtTest>

class RecordedWindowFixture : public WindowFixture {
public:
    RecordedWindowFixture() { KxRecorder::reset(); }
};

// Connects on COM1 through the recorder; unless told to keep them, forgets the calls made so far.
inline void connectOnCom1(TMainForm &w, bool forget = true) {
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    KxRecorder::setInitResult(1, 0);
    w.ComboBoxPort->SetItemIndex(1);
    w.ButtonComOpen->click();
    QVERIFY(w.IsConnected());
    if (forget)
        KxRecorder::reset();
}

// The recorder's calls for texts handed to the library.
inline QStringList execs(const QStringList &texts) {
    QStringList calls;
    for (const QString &t : texts)
        calls << QStringLiteral("exec(%1)").arg(t);
    return calls;
}

// The run button shows the named picture.
inline bool showsPicture(TMainForm &w, const char *name) {
    return w.SpeedButtonRunCmd->Glyph().toImage() ==
           transparentPicture(loadResourcePicture(QString::fromLatin1(name))).toImage();
}

// A stored channel set-up: channel 3 "Elbow" 1000..2000 at home 1500, channel 12 without a name
// 700..900 at home 800.
inline QString channelsSection(bool homeOnConnect = false) {
    const auto dword = [](int value) {
        return QStringLiteral("dword:%1").arg(uint32_t(value), 8, 16, QChar(u'0'));
    };
    QString s = QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN\\Channels]\r\n");
    const auto channel = [&](int n, const QString &name, int min, int max, int home) {
        s +=
            QStringLiteral("\"Name%1\"=\"%2\"\r\n\"Min%1\"=%3\r\n\"Max%1\"=%4\r\n\"Home%1\"=%5\r\n")
                .arg(n)
                .arg(name, dword(min), dword(max), dword(home));
    };
    channel(3, QStringLiteral("Elbow"), 1000, 2000, 1500);
    channel(12, QString(), 700, 900, 800);
    s += QStringLiteral("\"HomeOnConnect\"=%1\r\n").arg(dword(homeOnConnect ? 1 : 0));
    return s;
}
