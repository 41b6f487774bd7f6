#pragma once
// A drawn character that does not move, for lists and chips: painted once per look into an image,
// so a list of friends costs no animation frames.

#include <QImage>
#include <QWidget>
#include <df_motion/character/look.h>

namespace df {

class StillCharacter : public QWidget
{
    Q_OBJECT
public:
    StillCharacter(motion::CharacterLook look, double size, QWidget *parent = nullptr);

    const motion::CharacterLook &look() const { return _look; }
    double side() const { return _size; }
    // Another character, style or traits paint again; an equal look keeps the picture.
    void setLook(motion::CharacterLook look);

    QSize sizeHint() const override;
    // How often the look was painted into the picture.
    int renders() const { return _renders; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    motion::CharacterLook _look;
    double _size;
    QImage _picture; // null until painted, and again after a change
    int _renders = 0;
};

} // namespace df
