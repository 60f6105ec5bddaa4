// The environment tests run orvn16-play in: the settings in a folder of the test's own, and no
// real device of this machine on the ports a scan tries.
#pragma once

#include <QProcessEnvironment>
#include <QString>

inline QProcessEnvironment playerEnvironment(const QString &configHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    for (int port = 1; port <= 20; ++port)
        environment.insert(QStringLiteral("KXLINK_COM%1").arg(port), QString());
    return environment;
}
