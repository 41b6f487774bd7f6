/*
 * Keeps typed values in one INI file through QSettings. The getters convert what the settings
 * object holds, and those returning an optional tell an absent value from a stored one. Each
 * change ends in sync(), and a save that fails is logged rather than reported to the caller.
 * installId() uses the string pair to draw an id once and read it back later.
 */
#include "preferences.h"

#include <QDir>
#include <QStandardPaths>
#include <df_core/ids.h>
#include <df_core/log.h>

namespace df {

namespace {
const QString kInstallIdKey = QStringLiteral("df.installId");
} // namespace

Preferences::Preferences(const QString &filePath)
    : _settings(filePath, QSettings::IniFormat)
{ }

QString Preferences::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("preferences.ini"));
}

std::optional<QString> Preferences::string(const QString &key) const
{
    // An absent key gives an invalid QVariant, but a stored empty string gives a valid one, so ""
    // comes back as a value.
    const QVariant value = _settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void Preferences::setString(const QString &key, const QString &value)
{
    write(key, value);
}

bool Preferences::flag(const QString &key) const
{
    return _settings.value(key).toBool();
}

void Preferences::setFlag(const QString &key, bool value)
{
    write(key, value);
}

std::optional<double> Preferences::real(const QString &key) const
{
    bool ok = false;
    // Text read back from the file is parsed here: "1.5" gives 1.5, while "abc" or an absent key
    // leaves ok false.
    const double value = _settings.value(key).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

void Preferences::setReal(const QString &key, double value)
{
    write(key, value);
}

void Preferences::remove(const QString &key)
{
    // Returning here spares an absent key the sync and its possible error line.
    if (!_settings.contains(key))
        return;
    _settings.remove(key);
    _settings.sync();
    if (_settings.status() != QSettings::NoError)
        logLine(QStringLiteral("The preferences could not be saved to ") + _settings.fileName());
}

void Preferences::write(const QString &key, const QVariant &value)
{
    _settings.setValue(key, value);
    // Without this, QSettings would write later, from the event loop or its destructor.
    _settings.sync();
    if (_settings.status() != QSettings::NoError)
        logLine(QStringLiteral("The preferences could not be saved to ") + _settings.fileName());
}

QString installId(Preferences &prefs, RandomSource &random)
{
    if (const std::optional<QString> stored = prefs.string(kInstallIdKey))
        return *stored;
    const QString fresh = newInstallId(random);
    prefs.setString(kInstallIdKey, fresh);
    return fresh;
}

} // namespace df
