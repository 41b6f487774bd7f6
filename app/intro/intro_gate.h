#pragma once
// The tour's place over the app: it shows the tour once per installation, the first time it is
// shown, and remembers in the preferences that it was seen. Until it knows, and once the tour
// is over, it shows nothing and lets every input through to what lies below.

#include <QWidget>
#include <df_motion/character/drawn_character.h>
#include <optional>

namespace df {

class IntroTour;
class Preferences;

class IntroGate : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kSeenKey = QStringLiteral("df.introSeen");

    IntroGate(Preferences &prefs,
              bool captureExclusion,
              motion::CharacterServices services = motion::CharacterServices::defaults(),
              QWidget *parent = nullptr);
    ~IntroGate() override;

    // Whether the tour was seen: unknown until the gate first shows.
    std::optional<bool> seen() const { return _seen; }
    // The tour while it shows; null otherwise.
    IntroTour *tour() const { return _tour; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void finish();

    Preferences &_prefs;
    bool _captureExclusion;
    motion::CharacterServices _services;
    std::optional<bool> _seen;
    IntroTour *_tour = nullptr;
};

} // namespace df
