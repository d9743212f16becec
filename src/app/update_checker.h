#pragma once
// The main window's update check: one HTTPS GET of the update service's
// upgrade document, its answer shown as the update notice, a message box
// (for checks the user started) or a log line. The service is configured:
// KOR_UPDATE_SERVER, else the settings key "update/server", as
// "https://host[:port]"; without one no request is made.
//
//   atelier::UpdateChecker checker(window);
//   checker.Check(/*user_started=*/true);   // answered later, on the GUI thread
//
// At most one check is in flight: a new one drops the previous request.

#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QNetworkRequest;
class QWidget;

namespace atelier {

class UpdateChecker : public QObject {
  Q_OBJECT

 public:
  // The fixed path of the upgrade document on the service.
  static constexpr const char* kPath = "/app/v1/common/upgrade/atelierx_win";
  // Larger replies are refused (and aborted) unread.
  static constexpr qint64 kMaxReplyBytes = 1 << 20;

  // Message boxes and the notice get `window` as their parent.
  explicit UpdateChecker(QWidget* window);
  ~UpdateChecker() override;

  // The service's address ("https://host[:port]"); empty when none or when
  // the configured text is not of that form.
  static QString ServerAddress();

  // Starts a check; `user_started` checks report every outcome.
  void Check(bool user_started);

  // The TLS set-up of every request (tests trust their own authority here).
  void SetSslConfiguration(const QSslConfiguration& configuration) { ssl_ = configuration; }
  // The time a transfer may stall before it counts as timed out (15 s).
  void SetTransferTimeout(int ms) { timeout_ms_ = ms; }

 public slots:
  void OnReplyFinished(QNetworkReply* reply);
  void OnHasUpdate(QString version_str, QString release_note, QString down_load_url,
                   QNetworkReply::NetworkError error);

 signals:
  // A check has come to its end (shown, logged or dropped for no server).
  void checkFinished();

 private:
  // The body of a reply without a network error; `oversize` when it was cut off.
  void HandleBody(const QByteArray& body, bool oversize);
  void OpenDownload(const QString& url);

  QWidget* window_;
  QNetworkAccessManager* manager_ = nullptr;
  std::unique_ptr<QNetworkRequest> request_;
  QSslConfiguration ssl_;
  int timeout_ms_ = 15000;
  bool user_started_ = false;
};

}  // namespace atelier
