#pragma once
// The settings section of the home screen: the pages of the page table (settings_category.h),
// one at a time, in a scrolling frame under the page's title. A window wider than 880 pixels
// picks pages from a side list (where "About & help" carries an "Update" pill while a newer
// release is known); a narrower one from a strip of chips above the page. Each request to open
// the settings, and each return to them, starts on the page that Nav names; each page finds the
// scroll position it was left at.

#include "frame/nav.h"
#include "settings/settings_category.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>

class QAbstractButton;
class QFrame;
class QLabel;
class QScrollArea;

namespace df {

class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    // Up to this width of the app (its window, or its panel) the chips show; above it the side
    // list.
    static constexpr int kChipsUpTo = 880;
    static constexpr int kListWidth = 250;
    static constexpr int kStripHeight = 52;
    static constexpr int kPageWidth = 680;

    explicit SettingsScreen(SettingsParts parts, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    SettingsCategory category() const { return _category; }
    // Shows the page of `category`; nothing changes when it shows already.
    void select(SettingsCategory category);
    // The side list shows (else the chips).
    bool wide() const { return _wide; }
    // The page showing, and its frame.
    QWidget *page() const { return _page; }
    QScrollArea *frame() const { return _frame; }
    QString frameTitle() const;
    QWidget *sideList() const { return _list; }
    QWidget *chipStrip() const;
    // The side list's rows and the chips, in display order.
    QList<QAbstractButton *> rows() const;
    QList<QAbstractButton *> chips() const { return _chips; }
    // The side list's row that shows the "Update" pill; null when none does.
    QAbstractButton *rowWithPill() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int appWidth() const;
    QWidget *makeStrip();
    QWidget *makeList();
    QWidget *makeFrame();
    SettingsCategory firstCategory() const;
    void followNav();
    void open(SettingsCategory category);
    QWidget *makePage(SettingsCategory category);
    void arrange();
    void refreshChoices();
    void restoreScroll();

    const SettingsParts _parts;
    SettingsCategory _category;
    int _requestsSeen;
    bool _settingsShown;
    bool _wide = false;
    QWidget *_list;
    QList<QAbstractButton *> _rows;
    QFrame *_listDivider;
    QScrollArea *_strip;
    QList<QAbstractButton *> _chips;
    QFrame *_stripDivider;
    QScrollArea *_frame;
    QLabel *_title;
    QLabel *_subtitle;
    QWidget *_column;
    QPointer<QWidget> _page;
    std::map<SettingsCategory, int> _scrolledTo;
    std::optional<int> _restoring;
};

} // namespace df
