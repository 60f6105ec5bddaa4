// Shared set-up for window tests: a private settings folder, an optional language table beside
// the test executable, recorded message boxes and a fresh main window.
#pragma once

#include "Dialogs.h"
#include "Main.h"
#include "ResManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

struct RecordedMessage {
    MessageKind kind;
    QString text;
};

// A test prepares the registry or table file, calls start(), then acts on the form and reads
// `messages`. The environment variable, the message hook and the table file belong to the whole
// process, so only one fixture should exist at a time.
class WindowFixture {
public:
    WindowFixture() {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        SetMessageHook([this](MessageKind kind, const QString &text) {
            messages.append({kind, text});
        });
        // A table left by an earlier run would otherwise change the language texts this test sees.
        removeTable();
    }
    ~WindowFixture() {
        // The window goes first, while the hook still records what closing it reports. The hook
        // captures `this`, so it must be cleared before the fixture is gone.
        if (form)
            form->close();
        form.reset();
        SetMessageHook({});
        removeTable();
    }

    QString configPath() const { return m_config.path(); }
    QString registryFile() const { return m_config.path() + QStringLiteral("/Tarvik/ORVN.reg"); }

    // Writes the settings file before the window starts.
    void writeRegistry(const QString &values) {
        // QFile::open() creates a missing file but not a missing folder.
        QDir().mkpath(m_config.path() + QStringLiteral("/Tarvik"));
        QFile f(registryFile());
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\r\n%1")
                    .arg(values)
                    .toUtf8());
    }
    // The dwords are hexadecimal: 2580 is 9600 baud and 1f4 is an interval of 500.
    static QString standardValues(const QString &language = QStringLiteral("chs")) {
        return QStringLiteral("\"Port\"=dword:00000000\r\n\"Baud\"=dword:00002580\r\n"
                              "\"Language\"=\"%1\"\r\n\"CommandEditable\"=dword:00000000\r\n"
                              "\"CommandLoopRun\"=dword:00000001\r\n"
                              "\"CommandInterval\"=dword:000001f4\r\n")
            .arg(language);
    }

    // The language table the program reads: beside the running executable.
    static QString tablePath() { return ProgramLanguageTablePath(); }
    static void writeTable(const QByteArray &content) {
        // Opening with WriteOnly truncates, so each call replaces the whole table.
        QFile f(tablePath());
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    static void removeTable() { QFile::remove(tablePath()); }

    TMainForm &start() {
        form = std::make_unique<TMainForm>();
        return *form;
    }

    QStringList messageTexts() const {
        QStringList texts;
        for (const auto &m : messages)
            texts << m.text;
        return texts;
    }

    QList<RecordedMessage> messages;
    std::unique_ptr<TMainForm> form;

private:
    // Declared after `form` and so destroyed before it; the destructor resets `form` itself so
    // that the window closes while its settings folder still exists.
    QTemporaryDir m_config;
};
