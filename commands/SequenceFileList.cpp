// Sequence files to and from the command list's document.
#include "CommandList.h"
#include "SequenceFile.h"

void SequenceFile::load(const QString &path, CommandList &list) {
    list.setText(read(path));
}

void SequenceFile::save(const QString &path, const CommandList &list) const {
    write(path, list.fileText());
}
