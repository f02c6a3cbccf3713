#include "gui/transfer/desktopnotice.h"

#include "core/batchnotice.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

void announceBatchEnd(QWidget* window, const BatchEnd& end)
{
    const auto notice = batchNotice(end, QApplication::activeWindow() != nullptr);
    if (!notice)
        return;
    QApplication::alert(window);
    // The bus is asked only within a desktop session: without one, Qt would try to start a bus.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    const QVariantMap hints{{"desktop-entry", QString("app.quillon.Quillon")}};
    notify << QString("Quillon") << 0u << QString("app.quillon.Quillon")
           << QString::fromStdString(notice->summary) << QString::fromStdString(notice->body) << QStringList()
           << hints << -1;
    // Sent, not called: the answer (or the error that no server answers) is dropped.
    bus.send(notify);
}
