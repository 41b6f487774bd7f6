#pragma once
// Making a picture character with any outside image tool, in three steps: describe it, copy the
// prompt, upload what the tool made. A picked file is checked and tidied on a worker thread and
// shown in the preview; "Use this avatar" hands it to the page's save callback.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <df_core/avatar_prompt.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QRectF;

namespace df::kit {
class FrameClock;
}

namespace df {

class WaitRing;

// Draws `picture` as large as it fits in `room`, keeping its shape, centred.
void drawPictureFitted(QPainter &canvas, const QImage &picture, const QRectF &room);

class AvatarStudio : public QWidget
{
    Q_OBJECT
public:
    using Pictures = QList<std::pair<QString, QByteArray>>;
    // Saves the pictures; none when saved, else the sentence to show.
    using SavePictures = std::function<QCoro::Task<std::optional<QString>>(Pictures)>;

    static constexpr int kSideBySideAbove = 760;
    static constexpr int kMaxWidth = 1040;

    AvatarStudio(QByteArray specJson,
                 SavePictures onSave,
                 QImage placeholder,
                 kit::FrameClock &frames,
                 QWidget *parent = nullptr);
    ~AvatarStudio() override;

    QString prompt() const;
    // Lets the user choose a file in a window-modal dialog, then takes it as pickFile does.
    QCoro::Task<> pick();
    // Reads the file (refusing a too large or unreadable one unread), tidies it on a worker and
    // shows the result; a refusal keeps an earlier picture.
    QCoro::Task<> pickFile(QString path);
    QCoro::Task<> save();

    bool working() const { return _working; }
    bool saving() const { return _saving; }
    bool saved() const { return _saved; }
    const std::optional<QString> &error() const { return _error; }
    const Pictures &pictures() const { return _pictures; }
    const QString &styleId() const { return _styleId; }
    bool sideBySide() const;

    // What tests reach for.
    QPlainTextEdit *description() const { return _description; }
    QCheckBox *referenceBox() const { return _reference; }
    const QList<QPushButton *> &styleChips() const { return _styleChips; }
    QPushButton *copyButton() const { return _copy; }
    QPushButton *uploadButton() const { return _upload; }
    QPushButton *useButton() const { return _use; }
    WaitRing *spinner() const { return _spinner; }
    QLabel *stepError() const { return _stepError; }
    QLabel *previewError() const { return _previewError; }
    QLabel *promptLabel() const { return _promptLabel; }
    QLabel *caption() const { return _caption; }
    QLabel *savedNote() const { return _savedNote; }

    static QString unreadableMessage();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildSteps(kit::FrameClock &frames);
    QWidget *buildPreview();
    void refresh();
    void place();
    void copyPrompt();
    void chooseStyle(const QString &id);

    QByteArray _specJson;
    SavePictures _onSave;
    QImage _placeholder;
    std::optional<AvatarPrompt> _builder; // none when the specification cannot be read
    QString _styleId = QStringLiteral("sticker");
    Pictures _pictures;
    bool _working = false;
    bool _saving = false;
    bool _saved = false;
    std::optional<QString> _error;

    QBoxLayout *_columns = nullptr;
    QWidget *_steps = nullptr;
    QWidget *_preview = nullptr;
    QPlainTextEdit *_description = nullptr;
    QList<QPushButton *> _styleChips;
    QCheckBox *_reference = nullptr;
    QLabel *_promptLabel = nullptr;
    QPushButton *_copy = nullptr;
    QPushButton *_upload = nullptr;
    WaitRing *_spinner = nullptr;
    QLabel *_stepError = nullptr;
    QWidget *_picture = nullptr;
    QLabel *_caption = nullptr;
    QLabel *_previewError = nullptr;
    QPushButton *_use = nullptr;
    QLabel *_savedNote = nullptr;
};

} // namespace df
