// Writing a sketch where the Arduino IDE looks for it: FOLDER/<FOLDER's name>.ino.
#pragma once

#include <QString>

struct FolderWrite {
    enum class Status {
        Written,
        BadName,       // the IDE opens no sketch of that name
        NotAFolder,    // the path is a file or the like
        OtherFiles,    // the folder holds something besides the sketch
        SketchIsALink, // the sketch's file is a symbolic link: never written through
        CannotWrite,   // the folder or the file could not be made
    };
    Status status = Status::CannotWrite;
    QString inoPath;
    QString detail; // the other file found, or the system's reason
};

// The name the sketch gets from `folder` (its last component).
QString sketchNameOf(const QString &folder);

// Makes the folder when it does not exist (its parent must) and writes `text` (UTF-8) into it
// as a whole; an existing folder may hold nothing but that sketch, which is then replaced, never
// a link in its place. A failed write (a full disk, a size limit) leaves the old sketch as it
// was and nothing else behind.
FolderWrite writeSketchFolder(const QString &folder, const QString &text);
