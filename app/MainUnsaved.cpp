// Asking before a changed command list is lost, and saving it.
#include "Main.h"

#include "CommandList.h"
#include "Dialogs.h"
#include "Exception.h"
#include "ResManager.h"
#include "SequenceFile.h"

#include <QTextDocument>

namespace {
const QString saveChangesKey = QStringLiteral("$SaveChanges");
const QString saveChangesDefault =
    QStringLiteral("The command list has changed. Do you want to save it?");
} // namespace

bool TMainForm::saveCommandList() {
    if (!SaveDialog1->Execute())
        return false;
    m_sequenceFile->save(SaveDialog1->FileName(), *m_commands);
    MainRichEdit->document()->setModified(false);
    return true;
}

bool TMainForm::mayLoseCommandList() {
    const QTextDocument *list = MainRichEdit->document();
    if (!list->isModified() || list->toPlainText().trimmed().isEmpty())
        return true;
    const QString question =
        ResManager ? ResManager->GetText(saveChangesKey, saveChangesDefault) : saveChangesDefault;
    switch (askToSaveChanges(question)) {
    case UnsavedAnswer::Discard:
        return true;
    case UnsavedAnswer::Cancel:
        return false;
    case UnsavedAnswer::Save:
        break;
    }
    // A save that is cancelled or fails keeps the list: the error is shown, nothing is lost.
    try {
        return saveCommandList();
    } catch (const Exception &e) {
        showErrorBox(e.Message());
    }
    return false;
}
