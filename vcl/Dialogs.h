// Message boxes titled with the application title, and the guard every event handler runs in.
#pragma once

#include <QString>
#include <functional>

enum class MessageKind { Error, Plain };

// The application title: the executable's file name up to its first full stop, the first
// letter in upper case and every letter after it in lower case ("orvn16" gives "Orvn16").
QString applicationTitle();
QString titleFromExecutableName(const QString &fileName);

// Error box: error icon, OK, the application title.
void showErrorBox(const QString &text);
// Plain message box: the text and OK, the application title.
void ShowMessage(const QString &text);

// Tests replace the modal boxes by a recorder; an empty hook restores the real boxes.
using MessageHook = std::function<void(MessageKind, const QString &)>;
void setMessageHook(MessageHook hook);

// Asks whether to save changed work before it is lost: Save, Don't save (Discard) or Cancel,
// with Qt's standard (translated) buttons, the question icon and the application title.
enum class UnsavedAnswer { Save, Discard, Cancel };
UnsavedAnswer askToSaveChanges(const QString &text);
// Tests answer the question instead of a user; an empty hook restores the real box.
using QuestionHook = std::function<UnsavedAnswer(const QString &)>;
void setQuestionHook(QuestionHook hook);

// Runs one event handler. An exception that escapes it ends the handler and is shown in the
// error box; nothing crosses into Qt's event loop.
void runGuarded(const std::function<void()> &handler);
