#pragma once
// A person's character scaled to fit a fixed box, for the watch views' small faces and cards:
// the character's own room round its box overlaps the neighbours instead of growing the box.

#include "avatars/character_view.h"

#include <QWidget>
#include <optional>

namespace df {

class PersonBox : public QWidget
{
    Q_OBJECT
public:
    // `size` is the view's size before it is scaled down to fit `box`; `top` moves it down.
    PersonBox(QSize box, double size, std::optional<Gesture> gesture, QWidget *parent, int top = 0);

    // Shows `person`, or nothing.
    void setPerson(const std::optional<api::Profile> &person);
    CharacterView *person() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    const double _size;
    const std::optional<Gesture> _gesture;
    const int _top;
    CharacterView *_view = nullptr;
};

} // namespace df
