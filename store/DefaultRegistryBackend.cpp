// This platform's settings backend and the settings file's place.
#include "RegFileBackend.h"
#include "Settings.h"

#include <QDir>
#include <QStringList>

QString defaultRegistryFilePath() {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");

    QStringList parts = QString(Settings::keyPath).split(u'\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.first().compare(u"Software", Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    return configHome + u'/' + parts.join(u'/') + QStringLiteral(".reg");
}

// The registry backend for Windows is still to come; until then every platform keeps its
// settings in the file.
std::unique_ptr<RegistryBackend> createDefaultRegistryBackend() {
    return std::make_unique<RegFileBackend>(defaultRegistryFilePath());
}
