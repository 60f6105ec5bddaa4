// Reading the channel set-up from the settings store, and the values that hold it.
#include "ChannelSettings.h"

#include "ChannelModel.h"
#include "Exception.h"
#include "InputFile.h"
#include "TRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <limits>
#include <unistd.h>

namespace ChannelSettings {

QString nameValue(int channel) {
    return QStringLiteral("Name%1").arg(channel);
}
QString minValue(int channel) {
    return QStringLiteral("Min%1").arg(channel);
}
QString maxValue(int channel) {
    return QStringLiteral("Max%1").arg(channel);
}
QString homeValue(int channel) {
    return QStringLiteral("Home%1").arg(channel);
}
QString speedValue(int channel) {
    return QStringLiteral("Speed%1").arg(channel);
}
QString accelValue(int channel) {
    return QStringLiteral("Accel%1").arg(channel);
}

QList<Value> values(const ChannelModel &model) {
    QList<Value> list;
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        const ChannelLimits limits = model.limits(channel).value_or(ChannelLimits{});
        list.append({nameValue(channel), model.name(channel)});
        list.append({minValue(channel), limits.minimum});
        list.append({maxValue(channel), limits.maximum});
        list.append({homeValue(channel), limits.home});
        list.append({speedValue(channel), model.motion(channel).speed});
        list.append({accelValue(channel), model.motion(channel).accel});
    }
    list.append({QString(HomeOnConnect), model.homeOnConnect() ? 1 : 0});
    return list;
}

} // namespace ChannelSettings

namespace {

// A number that is there, of the number type and of its full four bytes; nullopt for anything
// else (a number without data reads as 0, which is no figure the user gave).
std::optional<int> storedNumber(TRegistry &registry, const QString &name) {
    try {
        if (registry.GetDataSize(name) != 4)
            return std::nullopt;
        return registry.ReadInteger(name);
    } catch (const Exception &) {
        return std::nullopt;
    }
}

QString storedText(TRegistry &registry, const QString &name) {
    try {
        return registry.ReadString(name);
    } catch (const Exception &) {
        return {};
    }
}

} // namespace

namespace {

// A value of any type under that name: an empty text or a value without data or type is there
// too, and broken, never absent.
bool valueThere(TRegistry &registry, const QString &name) {
    return registry.ValueExists(name);
}

// Whether an unreadable settings file holds a channel set-up, judged from its text. A file that
// cannot be opened at all may hold one: fail closed. Opened as the store opens it, never
// blocking: a FIFO there would otherwise hold the program before its window shows.
bool mayHoldSetup(const QString &storeFile) {
    if (!QFileInfo::exists(storeFile))
        return false;
    const RegularFile regular = openRegularFile(storeFile, std::numeric_limits<qint64>::max());
    if (regular.fd < 0)
        return true;
    QFile file;
    if (!file.open(regular.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(regular.fd);
        return true;
    }
    const QByteArray bytes = file.read(16 * 1024 * 1024);
    // Read every way it may be text: 8-bit, or UTF-16 in either byte order, with or without a
    // byte order mark, whole or cut short at an odd byte. Any reading that names it counts.
    const auto names = [](const QString &text) {
        return text.contains(QStringLiteral("\\Channels]"), Qt::CaseInsensitive);
    };
    return names(QString::fromLatin1(bytes)) ||
           names(QStringDecoder(QStringConverter::Utf16LE)(bytes)) ||
           names(QStringDecoder(QStringConverter::Utf16BE)(bytes));
}

// A channel's speed and acceleration: absent is 0 (no limit, as written before there were such
// limits); nullopt for a value that is there but not a number within range.
std::optional<ChannelMotion> storedMotion(TRegistry &registry, int channel) {
    using namespace ChannelSettings;
    const auto figure = [&registry](const QString &name, bool (*valid)(int)) -> std::optional<int> {
        if (!valueThere(registry, name))
            return 0;
        const std::optional<int> value = storedNumber(registry, name);
        if (!value || !valid(*value))
            return std::nullopt;
        return value;
    };
    const std::optional<int> speed = figure(speedValue(channel), &ChannelMotion::validSpeed);
    const std::optional<int> accel = figure(accelValue(channel), &ChannelMotion::validAccel);
    if (!speed || !accel)
        return std::nullopt;
    return ChannelMotion{*speed, *accel};
}

} // namespace

ChannelSetupRead readChannelSetup(TRegistry &registry, ChannelModel &model,
                                  const QString &storeFile) {
    using namespace ChannelSettings;
    ChannelSetupRead read;
    read.location = storeFile;
    if (!registry.KeyExists(KeyPath))
        return read;
    if (!registry.OpenKey(KeyPath, false)) {
        // The store says the key exists but cannot open it: the file cannot be read.
        if (mayHoldSetup(storeFile)) {
            read.outcome = ChannelSetupRead::Outcome::Unreadable;
            for (int channel = 0; channel < ChannelModel::channelCount; ++channel)
                read.unknownChannels.append(channel);
        }
        return read;
    }
    read.outcome = ChannelSetupRead::Outcome::Loaded;
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        model.setName(channel, storedText(registry, nameValue(channel)));
        const std::optional<int> min = storedNumber(registry, minValue(channel));
        const std::optional<int> max = storedNumber(registry, maxValue(channel));
        const std::optional<int> home = storedNumber(registry, homeValue(channel));
        const bool allZero = min == 0 && max == 0 && home == 0;
        const bool noneThere = !valueThere(registry, minValue(channel)) &&
                               !valueThere(registry, maxValue(channel)) &&
                               !valueThere(registry, homeValue(channel));
        const std::optional<ChannelMotion> motion = storedMotion(registry, channel);
        const bool setUp =
            min && max && home && model.setLimits(channel, ChannelLimits{*min, *max, *home});
        // A speed that cannot be read fails closed as a limit does: a heavy arm must not take
        // "no limit" from a stray figure.
        if (setUp && motion && model.setMotion(channel, *motion))
            continue;
        if (setUp || (!allZero && !noneThere) || !motion || motion->limited())
            read.unknownChannels.append(channel);
    }
    model.setHomeOnConnect(storedNumber(registry, QString(HomeOnConnect)).value_or(0) != 0);
    registry.CloseKey();
    return read;
}

void loadChannelSetup(TRegistry &registry, ChannelModel &model) {
    readChannelSetup(registry, model, QString());
}

// One batch: the 97 values reach the file in one write, all or none of them.
void saveChannelSetup(TRegistry &registry, const ChannelModel &model) {
    using namespace ChannelSettings;
    RegistryBatch batch(registry);
    if (!registry.OpenKey(KeyPath, true))
        throw ERegistryException(
            substituteArg(QStringLiteral("Failed to set data for '%s'"), nameValue(0)));
    for (const Value &value : values(model)) {
        if (const int *number = std::get_if<int>(&value.data))
            registry.WriteInteger(value.name, *number);
        else
            registry.WriteString(value.name, std::get<QString>(value.data));
    }
    batch.commit();
    registry.CloseKey();
}
