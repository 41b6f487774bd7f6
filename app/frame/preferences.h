#pragma once
// The preferences store: small values of this installation in one INI file in the app's config
// folder. Every write is on disk when the call returns: the program ends without unwinding.

#include <QSettings>
#include <QString>
#include <optional>

namespace df {

class RandomSource;

class Preferences
{
public:
    explicit Preferences(const QString &filePath);

    // "preferences.ini" in the application's config folder.
    static QString defaultPath();

    std::optional<QString> string(const QString &key) const;
    void setString(const QString &key, const QString &value);
    bool flag(const QString &key) const; // false when absent
    void setFlag(const QString &key, bool value);
    std::optional<double> real(const QString &key) const;
    void setReal(const QString &key, double value);
    // Forgets `key`; forgetting an absent key does nothing.
    void remove(const QString &key);

    QString filePath() const { return _settings.fileName(); }

private:
    void write(const QString &key, const QVariant &value);

    QSettings _settings;
};

// The id of this installation that every relay call carries: the stored "df.installId" as it
// is, or, the first time, 32 random lowercase hexadecimal digits, stored at once.
QString installId(Preferences &prefs, RandomSource &random);

} // namespace df
