#pragma once
// The "About & help" page of the settings: the running version with the update controls (on a
// tablet, the store's sentence instead), the intro tour again, nine questions that open one by
// one, and the links to the policies and the support address.

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace df {

class SettingsCard;
class Updater;
class UrlOpener;

class AboutPage : public QWidget
{
    Q_OBJECT
public:
    struct Inputs
    {
        Updater &updates; // must outlive the page
        bool tablet = false;
        UrlOpener *urls = nullptr; // none: the links open nothing
        // Shows the intro tour over the window of the view given; empty: nothing shows.
        std::function<QCoro::Task<>(QWidget *)> showIntro;
        QString siteHost; // the maker's web site, host and port
        QString supportAddress; // the maker's support e-mail address
    };
    struct Question
    {
        QString question;
        QString answer;
    };
    struct Link
    {
        QString label;
        QUrl target;
    };

    static inline const QString kStoreUpdates
        = QStringLiteral("Updates come through the App Store, automatically.");
    static inline const QString kShowIntro = QStringLiteral("Show the intro again");

    static const QList<Question> &questions();
    // The policy and contact links, in display order.
    static QList<Link> links(const QString &siteHost, const QString &supportAddress);

    explicit AboutPage(Inputs inputs, QWidget *parent = nullptr);

    SettingsCard *updatesCard() const { return _updates; }

private:
    void refresh();

    Inputs _inputs;
    SettingsCard *_updates;
};

} // namespace df
