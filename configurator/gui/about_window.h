// The About window: program name and version, what the program is for, short instructions and the
// maker's contact details with a clickable web address. Shown modally by "О программе...".
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QSettings;

namespace Ui {
class About;
}

namespace configurator {

// The maker's details shown in the About window. They are settings ("maker/contact", "maker/web") so a
// distributor can put in their own; the defaults name the program's maker.
struct MakerInfo {
  QString contact;
  QString webAddress;

  static MakerInfo Defaults();
  // Reads both settings, each falling back to its default when missing or empty.
  static MakerInfo Load(QSettings& settings);
  // Reads them from the program's settings file: the user's $XDG_CONFIG_HOME/Ulvenstack/Ulvenstack.conf
  // (~/.config/... by default) and, for a key it lacks, the system-wide /etc/xdg/Ulvenstack/Ulvenstack.conf;
  // an INI file in UTF-8 with the group [maker], where "\n" in a quoted text starts a new line.
  static MakerInfo LoadInstalled();
};

// The address the web link opens: the web address with "http://" put in front when it names no scheme.
// Invalid, or a scheme other than http and https: an empty URL, and the link opens nothing, so a setting
// can't make the link start a local program or open a file.
QUrl WebLinkTarget(const QString& webAddress);

class AboutWindow : public QDialog {
  Q_OBJECT
 public:
  // Opens a URL in the system browser; returns false when nothing could open it.
  using UrlOpener = std::function<bool(const QUrl&)>;

  explicit AboutWindow(const MakerInfo& maker, QWidget* parent = nullptr);
  ~AboutWindow() override;

  // Replaces how the link is opened (tests); the default asks the desktop to open it.
  void SetUrlOpener(UrlOpener opener);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Label1Click: asks the system to open the web address; a failure shows nothing and the window stays.
  void Label1Click();

  std::unique_ptr<Ui::About> ui_;
  QUrl target_;
  UrlOpener opener_;
};

}  // namespace configurator
