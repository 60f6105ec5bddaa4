// Reading the channel set-up from the settings store, and the values that hold it.
#include "ChannelSettings.h"

#include "ChannelModel.h"
#include "Exception.h"
#include "TRegistry.h"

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

// A number that is there and of the number type; nullopt for anything else.
std::optional<int> storedNumber(TRegistry &registry, const QString &name) {
    try {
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

void loadChannelSetup(TRegistry &registry, ChannelModel &model) {
    using namespace ChannelSettings;
    if (!registry.KeyExists(KeyPath) || !registry.OpenKey(KeyPath, false))
        return;
    for (int channel = 0; channel < ChannelModel::channelCount; ++channel) {
        model.setName(channel, storedText(registry, nameValue(channel)));
        const std::optional<int> min = storedNumber(registry, minValue(channel));
        const std::optional<int> max = storedNumber(registry, maxValue(channel));
        const std::optional<int> home = storedNumber(registry, homeValue(channel));
        if (min && max && home)
            model.setLimits(channel, ChannelLimits{*min, *max, *home}); // refused when invalid
        // A figure out of range is no limit; refused as a whole for a channel not set up.
        const auto figure = [&registry](const QString &name, int highest) {
            const int value = storedNumber(registry, name).value_or(0);
            return value >= 0 && value <= highest ? value : 0;
        };
        model.setMotion(channel, {figure(speedValue(channel), ChannelMotion::maxSpeed),
                                  figure(accelValue(channel), ChannelMotion::maxAccel)});
    }
    model.setHomeOnConnect(storedNumber(registry, QString(HomeOnConnect)).value_or(0) != 0);
    registry.CloseKey();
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
