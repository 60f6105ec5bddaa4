// Cost of one runner tick over a shown plain-text editor, for a short and a very long list:
// a tick must cost the same whatever the list's length.
#include "CommandList.h"
#include "SequenceRunner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

// Does what the main window's tick does: select the line in the editor, show it in a label;
// sending is left out.
class EditorHost : public RunnerHost {
public:
    EditorHost(QPlainTextEdit *editor, QLabel *label)
        : m_editor(editor), m_label(label), m_list(editor->document()) {}

    CommandList &list() { return m_list; }

    bool lineWaiting(LineTicket) override { return false; }
    int lineCount() override { return m_list.lineCount(); }
    QString lineText(int k) override { return m_list.lineText(k); }
    void focusList() override { m_editor->setFocus(); }
    void highlightLine(int k) override { m_editor->setTextCursor(m_list.lineSelection(k)); }
    void showCommand(const QString &command) override { m_label->setText(command); }
    LineTicket send(const QString &) override { return 0; }
    void runnerEnded() override {}

private:
    QPlainTextEdit *m_editor;
    QLabel *m_label;
    CommandList m_list;
};

QString commands(int count) {
    QString text;
    text.reserve(qsizetype(count) * 10);
    for (int k = 0; k < count; ++k)
        text += QStringLiteral("#%1P%2!\n")
                    .arg(k % 16, 2, 10, QLatin1Char('0'))
                    .arg(500 + k % 2001, 4, 10, QLatin1Char('0'));
    return text;
}

// Best of three runs of `ticks` calls from startIndex, in mean microseconds per call.
template <typename Step> double bestOfThree(int startIndex, int ticks, Step step) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        int index = startIndex;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < ticks; ++i)
            step(index);
        best = std::min(best, clock.nsecsElapsed() / 1000.0 / ticks);
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *editor = new QPlainTextEdit;
    auto *label = new QLabel;
    layout->addWidget(editor);
    layout->addWidget(label);
    window.resize(640, 480);
    window.show();
    EditorHost host(editor, label);

    std::printf("runner tick (select line, set label, no send), mean per tick, best of 3\n");
    for (const int lines : {100, 1000000}) {
        host.list().setText(commands(lines));
        QCoreApplication::processEvents();
        CommandList &list = host.list();
        const int ticks = 20000;
        // The list's own part of a tick: count, read twice, select, count.
        const double listOnly = bestOfThree(lines / 2, ticks, [&](int &k) {
            const QTextCursor cursor = list.lineSelection(k);
            const bool ok = list.lineCount() > 0 && list.lineText(k) == list.lineText(k) &&
                            cursor.hasSelection() && list.lineCount() > 0;
            k = ok && k + 1 < lines ? k + 1 : 0;
        });
        const auto tick = [&](int &k) { runnerStep(host, k, true); };
        const auto paintedTick = [&](int &k) {
            runnerStep(host, k, true);
            QCoreApplication::processEvents();
        };
        bestOfThree(0, 200, paintedTick); // warm-up: the editor lays out what it shows
        const double start = bestOfThree(0, ticks, tick);
        const double middle = bestOfThree(lines / 2, ticks, tick);
        const double painted = bestOfThree(lines / 2, 2000, paintedTick);
        std::printf("  %8d lines: list part %6.2f us; tick %7.2f us from line 0, %7.2f us from "
                    "the middle; %7.2f us with a repaint per tick\n",
                    lines, listOnly, start, middle, painted);
    }
    return 0;
}
