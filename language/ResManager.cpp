/*
 * Finds the program's language table, opens it as an INI file and puts its texts on a form's
 * components. The constructor opens the table into the global LanguageIni, which GetText reads and
 * the destructor deletes. ApplyLanguage looks up each text by object name and passes the text now
 * shown as the default, so an entry missing from the table leaves the component as it is. Combo
 * boxes differ: their whole item list is replaced, and only when the table has one.
 */
#include "ResManager.h"

#include "Buttons.h"
#include "ComCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "StdCtrls.h"
#include "TIniFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstring>

TIniFile *LanguageIni = nullptr;

QString programLanguageTablePath() {
    QString exe = QCoreApplication::applicationFilePath();
    // Resolves symbolic links, so a program started through a link finds the table beside the real
    // executable. The result is empty when the file cannot be resolved, and the unresolved path is
    // then kept.
    const QString real = QFileInfo(exe).canonicalFilePath();
    if (!real.isEmpty())
        exe = real;
    // Beside the executable first, so a build tree runs with its own table.
    const QString beside = languageTablePath(exe);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        dataFolderTablePath(exe, QStringLiteral(ORVN_DATA_FOLDER_FROM_PROGRAM));
    // With neither table present, the path beside the executable is returned even though no file
    // exists there.
    return QFileInfo::exists(installed) ? installed : beside;
}

TResManager::TResManager() : TResManager(programLanguageTablePath()) {}

TResManager::TResManager(const QString &tablePath) {
    LanguageIni = new TIniFile(tablePath);
}

TResManager::~TResManager() {
    delete LanguageIni;
    // Cleared so that GetText falls back to its default text once the manager is gone.
    LanguageIni = nullptr;
}

QString TResManager::GetText(const QString &key, const QString &defaultText) const {
    if (!LanguageIni)
        return defaultText;
    return LanguageIni->ReadString(Language, key, defaultText);
}

namespace {
// Translation dispatches on the exact class name: a class derived from a handled one is left
// alone, as are all other kinds.
template <class T> T *exactly(QObject *object, const char *className) {
    // Compares the name from the meta-object, which is what justifies the unchecked static_cast
    // below. T and className must therefore name the same class at every call.
    if (std::strcmp(object->metaObject()->className(), className) != 0)
        return nullptr;
    return static_cast<T *>(object);
}
} // namespace

void TResManager::ApplyLanguage(TForm *form) const {
    if (!form)
        return;
    form->SetCaption(GetText(form->objectName(), form->Caption()));
    for (int i = 0; i < form->ComponentCount(); ++i) {
        QObject *c = form->Component(i);
        const QString name = c->objectName();
        if (auto *label = exactly<TLabel>(c, "TLabel")) {
            label->SetCaption(GetText(name, label->Caption()));
        } else if (auto *item = exactly<TMenuItem>(c, "TMenuItem")) {
            item->SetCaption(GetText(name, item->Caption()));
        } else if (auto *button = exactly<TButton>(c, "TButton")) {
            button->SetCaption(GetText(name, button->Caption()));
        } else if (auto *speed = exactly<TSpeedButton>(c, "TSpeedButton")) {
            // Speed buttons have their hint translated; their caption is not touched.
            speed->SetHint(GetText(name, speed->Hint()));
        } else if (auto *group = exactly<TGroupBox>(c, "TGroupBox")) {
            group->SetCaption(GetText(name, group->Caption()));
        } else if (auto *radio = exactly<TRadioGroup>(c, "TRadioGroup")) {
            radio->SetCaption(GetText(name, radio->Caption()));
        } else if (auto *check = exactly<TCheckBox>(c, "TCheckBox")) {
            check->SetCaption(GetText(name, check->Caption()));
        } else if (auto *status = exactly<TStatusBar>(c, "TStatusBar")) {
            // With no panel or just one, the bar's simple text is translated. From two panels on,
            // only the first is, and the others keep their text.
            if (status->PanelCount() < 2)
                status->SetSimpleText(GetText(name, status->SimpleText()));
            else
                status->Panel(0).SetText(GetText(name, status->Panel(0).Text()));
        } else if (auto *combo = exactly<TComboBox>(c, "TComboBox")) {
            // The empty default marks a missing entry, so the items already in the box survive.
            QString items = GetText(name, QString());
            if (!items.isEmpty()) {
                // The table keeps the items on one line: "A,B,C" becomes three items. An item can
                // therefore hold no comma, and a space after a comma stays part of the next item.
                items.replace(u',', QStringLiteral("\r\n"));
                combo->SetItemsText(items);
            }
        }
    }
}
