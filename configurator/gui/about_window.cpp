/*
 * Builds the About window and its web link. The maker's details come from the settings or the
 * built-in defaults; the constructor puts them into the form and turns the web address into
 * `target_` once. A left click on the address reaches `Label1Click` through the event filter,
 * which hands `target_` to the opener.
 */
#include "configurator/gui/about_window.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QSettings>

#include "configurator/gui/form_look.h"
#include "ui_about.h"

namespace configurator {

MakerInfo MakerInfo::Defaults() {
  return {QStringLiteral("Разработка и распространение: мастерская «Ульвенстек».\n"
                         "Адрес: 630090, Новосибирск, а/я 78.\n"
                         "Тел./факс: +7 (383) 000-00-00\n"
                         "E-mail: info@ulvenstack.example"),
          QStringLiteral("www.ulvenstack.example")};
}

MakerInfo MakerInfo::Load(QSettings& settings) {
  MakerInfo info = Defaults();
  const QString contact = settings.value("maker/contact").toString();
  // Trimmed, so a web address of blanks alone falls back to the default; the contact text is taken
  // as it stands, its line breaks included.
  const QString web = settings.value("maker/web").toString().trimmed();
  if (!contact.isEmpty()) info.contact = contact;
  if (!web.isEmpty()) info.webAddress = web;
  return info;
}

MakerInfo MakerInfo::LoadInstalled() {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ulvenstack"),
                     QStringLiteral("Ulvenstack"));
  return Load(settings);
}

QUrl WebLinkTarget(const QString& webAddress) {
  const QString text = webAddress.trimmed();
  if (text.isEmpty()) return {};
  QUrl url(text, QUrl::StrictMode);
  // A bare host name parses as a valid relative URL without a scheme, hence the test for an empty
  // scheme beside the one for validity.
  if (!url.isValid() || url.scheme().isEmpty()) url = QUrl("http://" + text, QUrl::StrictMode);
  // A local file URL has a scheme but no host and ends here.
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") return {};
  return url;
}

AboutWindow::AboutWindow(const MakerInfo& maker, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::About>()),
      opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  LoadResources();
  ui_->setupUi(this);
  ApplyWindowLook(this);
  setFixedSize(395, 426);

  QFont bold = FormFont();
  bold.setBold(true);
  ui_->StaticText1->setFont(bold);
  ApplyHighlightText(ui_->StaticText5);

  ui_->StaticText2->setText(maker.contact);
  ui_->Label1->setText(maker.webAddress);
  QFont linkFont = FormFont();
  linkFont.setPixelSize(13);
  ui_->Label1->setFont(linkFont);
  QPalette green = ui_->Label1->palette();
  green.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
  ui_->Label1->setPalette(green);
  // The address is the maker's setting: widen the caption to its text, up to the Ok button.
  const int wanted = ui_->Label1->fontMetrics().horizontalAdvance(maker.webAddress) + 2;
  // The caption never gets narrower than the form made it. With the label at x 20 and the button
  // at x 300 it grows to 272 at most, which leaves a gap of 8.
  ui_->Label1->resize(qBound(ui_->Label1->width(), wanted, ui_->Button1->x() - ui_->Label1->x() - 8),
                      ui_->Label1->height());
  // A QLabel has no clicked signal, so its mouse events are watched instead.
  ui_->Label1->installEventFilter(this);
  target_ = WebLinkTarget(maker.webAddress);

  connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where `Ui::About` is a complete type, as the `unique_ptr` needs to delete it.
AboutWindow::~AboutWindow() = default;

void AboutWindow::SetUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Label1 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Label1Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void AboutWindow::Label1Click() {
  // An empty `target_` is not valid, so a rejected address makes the click do nothing.
  if (target_.isValid() && opener_) opener_(target_);
}

}  // namespace configurator
