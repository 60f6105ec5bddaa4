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
