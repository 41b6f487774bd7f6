/*
 * Reads the names and screen positions of the elements that programs show, by asking over D-Bus.
 * AccessibleTree first gets the address of the accessibility bus from the session bus and connects
 * to it, then walks down from the registry, with several blocking calls for each element. ready()
 * has to run before the programs under test start; showing() and find() call it again themselves,
 * and make a new walk each time, so their results are only a picture of that moment.
 */
#pragma once
// What a screen reader is told about the programs of a test's D-Bus session: the accessibility
// bus that the session starts on request, walked from its registry down to every element that
// shows. A program joins it when started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Tests read the
// texts a window shows this way, and find the place of a button to click.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRect>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace df::testing {

// The box is empty for a program's root, and also when the element did not tell its extents, so
// check it before using it as a place to click.
struct Accessible
{
    QString name;
    QRect box; // in screen coordinates
};

class AccessibleTree
{
public:
    // Qt keeps D-Bus connections by name for the whole process. The running number gives each tree
    // names of its own, so destroying one cannot cut off another.
    explicit AccessibleTree(QString sessionAddress)
        : _sessionAddress(std::move(sessionAddress))
        , _name(QStringLiteral("df-accessible-tree-%1").arg(++instances()))
    { }
    // Connections opened by name stay in Qt's table until they are closed by name; letting the
    // QDBusConnection objects go is not enough.
    ~AccessibleTree()
    {
        QDBusConnection::disconnectFromBus(_name + QStringLiteral("-session"));
        QDBusConnection::disconnectFromBus(_name);
    }
    // A copy would carry the same connection names, and the first of the two to be destroyed would
    // disconnect the other.
    AccessibleTree(const AccessibleTree &) = delete;
    AccessibleTree &operator=(const AccessibleTree &) = delete;

    // Starts the accessibility bus when it does not run yet. A program started before it runs
    // never joins it.
    bool ready()
    {
        // Looking up a name that was never connected gives an unconnected object, so this costs
        // little and makes repeated calls harmless.
        if (QDBusConnection(_name).isConnected())
            return true;
        const QDBusConnection session
            = QDBusConnection::connectToBus(_sessionAddress, _name + QStringLiteral("-session"));
        const QDBusMessage reply
            = session.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                          QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"),
                                                          QStringLiteral("GetAddress")),
                           QDBus::Block,
                           kCallMs);
        // An error, a timeout or an empty reply all end here as false, and a later call may try
        // again.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        // The reply holds the address of a second bus. Connecting under `_name` lets showing()
        // pick the connection up again by name alone.
        return QDBusConnection::connectToBus(reply.arguments().first().toString(), _name)
            .isConnected();
    }

    // Every element with a name that shows now, in every program on the bus, parents first.
    std::vector<Accessible> showing()
    {
        // The list is also empty when the bus cannot be reached, so an empty result does not prove
        // that nothing shows. Call ready() to tell the two apart.
        std::vector<Accessible> found;
        if (!ready())
            return found;
        const QDBusConnection bus(_name);
        // The registry's children are the roots of the programs, so each walk starts at depth 0 in
        // a different program.
        for (const auto &[service, path] :
             children(bus, QStringLiteral("org.a11y.atspi.Registry"), kRoot))
            walk(bus, service, path, 0, found);
        return found;
    }

    // The first showing element named `name`.
    std::optional<Accessible> find(const QString &name)
    {
        // Parents come before their children, so if a window and a button in it share a name, the
        // window is returned.
        for (Accessible &element : showing())
            if (element.name == name)
                return std::move(element);
        return std::nullopt;
    }

private:
    static constexpr auto kRoot = "/org/a11y/atspi/accessible/root";
    static constexpr auto kAccessible = "org.a11y.atspi.Accessible";
    // Counted from the lowest bit of the first 32-bit word of the state, so the mask used in
    // shows() is 1 << 25, or 0x2000000.
    static constexpr int kShowingBit = 25;
    // Bounds the recursion in walk(), which would otherwise not end if a program reported a loop
    // among its elements. Levels 0 to 64 are visited.
    static constexpr int kDepth = 64;
    // In milliseconds and for a single call. A program that hangs can hold up a walk for this long
    // at each call made to it.
    static constexpr int kCallMs = 5000;

    static int &instances()
    {
        static int count = 0;
        return count;
    }

    // The first value of the reply; none when the call failed.
    static std::optional<QVariant> answer(const QDBusConnection &bus,
                                          const QString &service,
                                          const QString &path,
                                          const QString &interface,
                                          const QString &method,
                                          const QVariantList &arguments = {})
    {
        // Blocks until the reply or the time limit. Callers cannot tell a failed call from an
        // empty reply, and treat both as nothing known about the element.
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = bus.call(message, QDBus::Block, kCallMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().first();
    }

    // Each child comes as a service and a path, because an element may have children that live in
    // another program. A failed call gives no children, which ends that branch without stopping
    // the walk.
    static std::vector<std::pair<QString, QString>>
    children(const QDBusConnection &bus, const QString &service, const QString &path)
    {
        std::vector<std::pair<QString, QString>> found;
        const std::optional<QVariant> reply
            = answer(bus, service, path, QLatin1String(kAccessible), QStringLiteral("GetChildren"));
        if (!reply)
            return found;
        // It has to be const: beginStructure() and endStructure() on a non-const argument are the
        // overloads for writing, not reading.
        const QDBusArgument list = reply->value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString child;
            QDBusObjectPath at;
            // Each entry is a structure of two fields, which must be read in this order and closed
            // before the next one is opened.
            list.beginStructure();
            list >> child >> at;
            list.endStructure();
            found.emplace_back(child, at.path());
        }
        list.endArray();
        return found;
    }

    // An element that does not answer, perhaps because it has just gone, counts as not showing,
    // and walk() then skips everything below it.
    static bool shows(const QDBusConnection &bus, const QString &service, const QString &path)
    {
        const std::optional<QVariant> reply
            = answer(bus, service, path, QLatin1String(kAccessible), QStringLiteral("GetState"));
        if (!reply)
            return false;
        const QList<uint> bits = qdbus_cast<QList<uint>>(*reply);
        return !bits.isEmpty() && (bits.first() & (1u << kShowingBit)) != 0;
    }

    // The name is a property and not a method, so it is fetched through the standard properties
    // interface. That wraps the value in a variant, which is unwrapped here. A failed call gives
    // an empty name, and walk() then leaves the element out.
    static QString nameOf(const QDBusConnection &bus, const QString &service, const QString &path)
    {
        const std::optional<QVariant> reply
            = answer(bus,
                     service,
                     path,
                     QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("Get"),
                     { QLatin1String(kAccessible), QStringLiteral("Name") });
        return reply ? reply->value<QDBusVariant>().variant().toString() : QString();
    }

    static QRect boxOf(const QDBusConnection &bus, const QString &service, const QString &path)
    {
        const std::optional<QVariant> reply
            = answer(bus,
                     service,
                     path,
                     QStringLiteral("org.a11y.atspi.Component"),
                     QStringLiteral("GetExtents"),
                     { QVariant::fromValue(uint(0)) }); // screen coordinates
        // The element is still listed when its extents are unknown, only with an empty box.
        if (!reply)
            return {};
        const QDBusArgument extents = reply->value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        extents.beginStructure();
        extents >> x >> y >> width >> height;
        extents.endStructure();
        return { x, y, width, height };
    }

    // A program's root (its application) tells no state; below it only what shows counts.
    static void walk(const QDBusConnection &bus,
                     const QString &service,
                     const QString &path,
                     int depth,
                     std::vector<Accessible> &found)
    {
        // Depth 0 skips the state check, since a program's root would fail it and hide the whole
        // program.
        if (depth > kDepth || (depth > 0 && !shows(bus, service, path)))
            return;
        const QString name = nameOf(bus, service, path);
        // Elements without a name are not listed, but their children are still visited, so a
        // button inside a nameless container is found. Adding the element before going down is
        // what puts parents first.
        if (!name.isEmpty())
            found.push_back({ name, depth > 0 ? boxOf(bus, service, path) : QRect() });
        for (const auto &[childService, childPath] : children(bus, service, path))
            walk(bus, childService, childPath, depth + 1, found);
    }

    QString _sessionAddress;
    // Names the accessibility connection; with "-session" added it names the connection to the
    // session bus.
    QString _name;
};

} // namespace df::testing
