// The main window's controls as the desktop's own: the Operate menu ending on Options, the
// sliders under the wheel and the mouse buttons, and Tab into the channel selector.
#include "RecordedWindowFixture.h"

#include "Menus.h"

#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

namespace {

QStringList itemNames(const QMenu *menu) {
    QStringList names;
    for (const QAction *action : menu->actions())
        names << action->objectName();
    return names;
}

void sendWheel(TTrackBar *bar, int delta) {
    const QPointF centre = QRectF(bar->rect()).center();
    QWheelEvent wheel(centre, bar->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
}

// A point on the groove well right of the thumb standing at 1000 (a click there pages).
QPoint rightOfThumb(TTrackBar *bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->Min();
    option.maximum = bar->Max();
    option.sliderPosition = option.sliderValue = bar->Position();
    option.tickPosition = bar->tickPosition();
    option.tickInterval = bar->Frequency();
    const QRect groove =
        bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, bar);
    return QPoint(groove.right() - 8, groove.center().y());
}

} // namespace

class TestWindowControls : public QObject {
    Q_OBJECT
private slots:
    void init() { CurrentCommand.clear(); }
    void operateMenuEndsOnOptions();
    void sliderWheel_data();
    void sliderWheel();
    void sliderMouseButtons_data();
    void sliderMouseButtons();
    void tabFromSliderLandsOnCheckedChannel_data();
    void tabFromSliderLandsOnCheckedChannel();
};

// The program's items stand before N4, so Options is the last item and Up from the opened
// menu reaches it, as on the desktop the layout was drawn for.
void TestWindowControls::operateMenuEndsOnOptions() {
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QMenu *menu = w.Menu_Operate->menu();
    QVERIFY(menu);
    const QStringList expected{"Menu_Operate_AddCmd",       "Menu_Operate_InsertCmd",
                               "Menu_Operate_RunCmd",       "N5",
                               "Menu_Operate_Channels",     "Menu_Operate_GoHome",
                               "Menu_Operate_AddPose",      "Menu_Operate_Record",
                               "Menu_Operate_ExportSketch", "N4",
                               "Menu_Operate_Options"};
    QCOMPARE(itemNames(menu), expected);
    QVERIFY(w.N5->isSeparator());

    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Up);
    QCOMPARE(menu->activeAction(), w.Menu_Operate_Options);
    menu->close();
}

// One notch (120) is the system's scroll lines times LineSize; up goes toward Min. Parts of a
// notch add up. Every step is one change, sent for the slider's own channel.
void TestWindowControls::sliderWheel_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<int>("expected");
    const int lines = QApplication::wheelScrollLines();
    QTest::newRow("up") << 1000 << QList<int>{120} << 1000 - lines;
    QTest::newRow("down") << 1000 << QList<int>{-120} << 1000 + lines;
    QTest::newRow("two notches at once") << 1000 << QList<int>{240} << 1000 - 2 * lines;
    QTest::newRow("two half notches") << 1000 << QList<int>{60, 60} << 1000 - lines;
    QTest::newRow("half a notch") << 1000 << QList<int>{60} << 1000;
    QTest::newRow("up at Min") << 500 << QList<int>{120} << 500;
    QTest::newRow("down near Max") << 2499 << QList<int>{-120} << 2500;
}

void TestWindowControls::sliderWheel() {
    QFETCH(int, start);
    QFETCH(QList<int>, deltas);
    QFETCH(int, expected);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    TTrackBar *bar = w.TrackBar6;
    bar->SetPosition(start);
    connectOnCom1(w);
    for (int delta : deltas)
        sendWheel(bar, delta);
    QCOMPARE(bar->Position(), expected);
    const QStringList sent =
        expected == start ? QStringList()
                          : execs({QStringLiteral("#05P%1!").arg(expected, 4, 10, QChar(u'0'))});
    QCOMPARE(KxRecorder::calls(), sent);
}

// The left button pages toward the pointer; the middle and right buttons neither move the
// thumb, send, nor take the focus (which would select another channel).
void TestWindowControls::sliderMouseButtons_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("twice");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("channel");
    QTest::newRow("left") << int(Qt::LeftButton) << false << 1100 << 7;
    QTest::newRow("middle") << int(Qt::MiddleButton) << false << 1000 << 0;
    QTest::newRow("right") << int(Qt::RightButton) << false << 1000 << 0;
    QTest::newRow("middle, double click") << int(Qt::MiddleButton) << true << 1000 << 0;
    QTest::newRow("right, double click") << int(Qt::RightButton) << true << 1000 << 0;
}

void TestWindowControls::sliderMouseButtons() {
    QFETCH(int, button);
    QFETCH(bool, twice);
    QFETCH(int, expected);
    QFETCH(int, channel);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    TTrackBar *bar = w.TrackBar8;
    bar->SetPosition(1000);
    connectOnCom1(w);
    w.TrackBar1->setFocus();
    QTRY_VERIFY(w.TrackBar1->hasFocus());
    KxRecorder::reset();
    if (twice)
        QTest::mouseDClick(bar, Qt::MouseButton(button), Qt::NoModifier, rightOfThumb(bar));
    else
        QTest::mouseClick(bar, Qt::MouseButton(button), Qt::NoModifier, rightOfThumb(bar));
    QCOMPARE(bar->Position(), expected);
    QCOMPARE(w.RadioGroup16CH->ItemIndex(), channel);
    if (expected == 1000) {
        QVERIFY(KxRecorder::calls().isEmpty());
        QVERIFY(w.TrackBar1->hasFocus());
    } else {
        QVERIFY(bar->hasFocus());
        QVERIFY(!KxRecorder::calls().isEmpty());
    }
}

// The selector is one stop of the Tab order, its checked button, as the radio group of the
// desktop the layout was drawn for: Tab from the last slider lands there, Shift+Tab goes back,
// and Tab from there leaves the group.
void TestWindowControls::tabFromSliderLandsOnCheckedChannel_data() {
    QTest::addColumn<int>("checked");
    QTest::newRow("0") << 0;
    QTest::newRow("5") << 5;
    QTest::newRow("8") << 8;
    QTest::newRow("15") << 15;
}

void TestWindowControls::tabFromSliderLandsOnCheckedChannel() {
    QFETCH(int, checked);
    RecordedWindowFixture fx;
    TMainForm &w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TrackBar1->setFocus();
    QTRY_VERIFY(w.TrackBar1->hasFocus());
    w.RadioGroup16CH->SetItemIndex(checked);
    QTest::keyClick(w.TrackBar1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.RadioGroup16CH->Button(checked));
    QCOMPARE(w.RadioGroup16CH->ItemIndex(), checked);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *after = QApplication::focusWidget();
    QVERIFY(after);
    QVERIFY2(after->parentWidget() != w.RadioGroup16CH, qPrintable(after->objectName()));

    w.TrackBar1->setFocus();
    QTRY_VERIFY(w.TrackBar1->hasFocus());
    w.RadioGroup16CH->SetItemIndex(checked);
    QTest::keyClick(w.TrackBar1, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), w.TrackBar1);
}

QTEST_MAIN(TestWindowControls)
#include "test_window_controls.moc"
