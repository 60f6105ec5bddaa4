// Shared set-up for the dialog tests: a private settings folder, a language table beside the
// test executable, recorded message boxes, a main window, and a driver for modal windows.
#pragma once

#include "KxRecorder.h"
#include "Settings.h"
#include "TRegistry.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <memory>

class DialogFixture : public WindowFixture {
public:
    DialogFixture() { KxRecorder::reset(); }

    // The settings the main window starts with.
    void writeSettings(const QString &language, bool editable, bool loop, int32_t interval) {
        writeRegistry(standardValues(language, editable, loop, interval));
    }

    // Value names in the settings file, in the order they stand there.
    QStringList storedNames() const {
        static const QRegularExpression valueLine(QStringLiteral("^\"([^\"]*)\"="),
                                                  QRegularExpression::MultilineOption);
        QStringList names;
        auto it = valueLine.globalMatch(QString::fromUtf8(registryBytes()));
        while (it.hasNext())
            names << it.next().captured(1);
        return names;
    }

    // Reads the settings back the way the next start would.
    QString storedLanguage() { return reader().ReadString(Settings::Language); }
    bool storedBool(QLatin1StringView name) { return reader().ReadBool(name); }
    int32_t storedInteger(QLatin1StringView name) { return reader().ReadInteger(name); }

private:
    TRegistry &reader() {
        m_reader = std::make_unique<TRegistry>();
        m_reader->OpenKey(Settings::keyPath, false);
        return *m_reader;
    }

    std::unique_ptr<TRegistry> m_reader;
};

// The shown window of class T, if any (a window owned by another is still a top-level widget).
template <class T> T *shownWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// Runs `action` on the modal window of class T once its modal loop runs. If no such window
// shows, every other shown window is closed so a modal loop cannot hang the test.
template <class T> void whenShown(std::function<void(T &)> action, bool *found = nullptr) {
    QTimer::singleShot(0, [action = std::move(action), found] {
        T *window = shownWindow<T>();
        if (found)
            *found = window != nullptr;
        if (window) {
            action(*window);
            return;
        }
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != MainForm)
                w->close();
    });
}
