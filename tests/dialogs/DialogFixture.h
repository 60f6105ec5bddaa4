// Shared set-up for the dialog tests: a private settings folder, a language table beside the
// test executable, recorded message boxes, a main window, and a driver for modal windows.
#pragma once

#include "Dialogs.h"
#include "Forms.h"
#include "KxRecorder.h"
#include "Main.h"
#include "ResManager.h"
#include "Settings.h"
#include "TRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

class DialogFixture {
public:
    DialogFixture() {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        SetMessageHook([this](MessageKind, const QString &text) { messages << text; });
        KxRecorder::reset();
        QFile::remove(tablePath());
    }
    ~DialogFixture() {
        stop();
        SetMessageHook({});
        QFile::remove(tablePath());
    }
    DialogFixture(const DialogFixture &) = delete;
    DialogFixture &operator=(const DialogFixture &) = delete;

    // The table the main window's language manager reads: beside the test executable.
    static QString tablePath() { return ProgramLanguageTablePath(); }
    static void writeTable(const QByteArray &utf8) {
        QFile f(tablePath());
        if (f.open(QIODevice::WriteOnly))
            f.write(utf8);
    }

    QString registryFile() const { return m_config.path() + QStringLiteral("/Tarvik/ORVN.reg"); }

    // The settings the main window starts with.
    void writeSettings(const QString &language, bool editable, bool loop, int32_t interval) {
        QDir().mkpath(m_config.path() + QStringLiteral("/Tarvik"));
        QFile f(registryFile());
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QString text =
            QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\r\n"
                           "\"Port\"=dword:00000000\r\n\"Baud\"=dword:00002580\r\n"
                           "\"Language\"=\"%1\"\r\n\"CommandEditable\"=dword:%2\r\n"
                           "\"CommandLoopRun\"=dword:%3\r\n\"CommandInterval\"=dword:%4\r\n")
                .arg(language, hex(editable), hex(loop), hex(uint32_t(interval)));
        f.write(text.toUtf8());
    }

    QByteArray registryBytes() const {
        QFile f(registryFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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

    TMainForm &start() {
        stop();
        m_form = std::make_unique<TMainForm>();
        return *m_form;
    }
    TMainForm &form() { return *m_form; }

    // Ends the main window the way closing it does, so the store and the manager are freed.
    void stop() {
        if (!m_form)
            return;
        m_form->FormClose(m_form.get());
        m_form.reset();
    }

    QStringList messages;

private:
    static QString hex(uint32_t value) {
        return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
    }
    TRegistry &reader() {
        m_reader = std::make_unique<TRegistry>();
        m_reader->OpenKey(Settings::KeyPath, false);
        return *m_reader;
    }

    QTemporaryDir m_config;
    std::unique_ptr<TMainForm> m_form;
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
