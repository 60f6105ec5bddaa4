// Shared set-up for window tests: a private settings folder, an optional language table beside
// the test executable, recorded message boxes and a fresh main window.
#pragma once

#include "Dialogs.h"
#include "Main.h"
#include "ResManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

struct RecordedMessage {
    MessageKind kind;
    QString text;
};

class WindowFixture {
public:
    WindowFixture() {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        setMessageHook([this](MessageKind kind, const QString &text) {
            messages.append({kind, text});
        });
        // A changed command list is thrown away unless a test answers otherwise.
        setQuestionHook([this](const QString &text) {
            questions.append(text);
            return answer;
        });
        removeTable();
    }
    virtual ~WindowFixture() {
        // What is left in the list is thrown away: no dialog may open at the end of a test.
        answer = UnsavedAnswer::Discard;
        stop();
        setMessageHook({});
        setQuestionHook({});
        removeTable();
    }
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    QString configPath() const { return m_config.path(); }
    QString registryFile() const { return m_config.path() + QStringLiteral("/Tarvik/ORVN.reg"); }

    // Writes the settings file before the window starts.
    void writeRegistry(const QString &values) {
        QDir().mkpath(m_config.path() + QStringLiteral("/Tarvik"));
        QFile f(registryFile());
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Tarvik\\ORVN]\r\n%1")
                    .arg(values)
                    .toUtf8());
    }
    // The six values as the first start writes them, with these options.
    static QString standardValues(const QString &language = QStringLiteral("chs"),
                                  bool editable = false, bool loop = true, int32_t interval = 500) {
        const auto dword = [](uint32_t v) {
            return QStringLiteral("%1").arg(v, 8, 16, QChar(u'0'));
        };
        return QStringLiteral("\"Port\"=dword:00000000\r\n\"Baud\"=dword:00002580\r\n"
                              "\"Language\"=\"%1\"\r\n\"CommandEditable\"=dword:%2\r\n"
                              "\"CommandLoopRun\"=dword:%3\r\n\"CommandInterval\"=dword:%4\r\n")
            .arg(language, dword(editable), dword(loop), dword(uint32_t(interval)));
    }
    QByteArray registryBytes() const {
        QFile f(registryFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The language table the program reads: beside the running executable.
    static QString tablePath() { return programLanguageTablePath(); }
    static void writeTable(const QByteArray &content) {
        QFile f(tablePath());
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    static void removeTable() { QFile::remove(tablePath()); }

    TMainForm &start() {
        stop();
        m_form = std::make_unique<TMainForm>();
        return *m_form;
    }
    TMainForm &form() { return *m_form; }
    // Closes the main window the way the user does, which frees the store and the manager.
    void stop() {
        if (!m_form)
            return;
        m_form->close();
        m_form.reset();
    }

    QStringList messageTexts() const {
        QStringList texts;
        for (const auto &m : messages)
            texts << m.text;
        return texts;
    }

    QList<RecordedMessage> messages;
    // The questions asked before a changed command list is lost, and the answer each gets.
    QStringList questions;
    UnsavedAnswer answer = UnsavedAnswer::Discard;

private:
    QTemporaryDir m_config;
    std::unique_ptr<TMainForm> m_form;
};
