/*
 * Builds a fixed set of labels and one button in the constructor and afterwards only reacts to
 * input. Positions come from twips measures, so the design is scaled in one place. The button,
 * Escape and Enter all end in Command1_Click, which hides the window; a click on the web page
 * label arrives through an event filter and ends in lblCompany_Click, which hands the address to
 * the desktop. The child widgets belong to the window as their parent.
 */
#include "gui/mainwindow/form1.h"

#include "core/settings.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/layout.h"

#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

QLabel* aboutLabel(const QString& text, QWidget* parent, double points, bool bold, int left, int top)
{
    QFont font("Arial");
    font.setPointSizeF(points);
    font.setBold(bold);
    return makeLabel(text, parent, left, top, font);
}

} // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle("About : Quillon 2.1");
    setWindowIcon(productLogo());
    resize(twips(7350), twips(4095));
    setWindowColour(this, palette().color(QPalette::Base));

    imgLogo = new QLabel(this);
    placeTwips(imgLogo, 360, 795, 1815, 2385);
    // The picture is asked for at the label's own size, so placeTwips has to come first.
    imgLogo->setPixmap(productLogo().pixmap(imgLogo->size()));
    imgLogo->setScaledContents(true);
    lblCompanyProduct = aboutLabel("Quillon 2.1", this, 18, true, 2520, 705);
    lblProductName = aboutLabel("Quillon", this, 32.25, true, 2520, 1140);
    lblPlatform = aboutLabel("Platform : Linux", this, 15.75, true, 2520, 2040);
    lblVersion = aboutLabel("Version : 2.1", this, 12, true, 2520, 2520);

    lblCompany = aboutLabel(QString::fromLatin1(ProductWebPage), this, 8.25, false, 2520, 3000);
    QFont link = lblCompany->font();
    link.setUnderline(true);
    lblCompany->setFont(link);
    // Blue, as links are, lightened on a dark panel until it reads.
    QPalette blue = lblCompany->palette();
    blue.setColor(QPalette::WindowText, readableOn(Qt::blue, palette().color(QPalette::Window)));
    lblCompany->setPalette(blue);
    lblCompany->setCursor(Qt::UpArrowCursor);
    lblCompany->adjustSize();
    // QLabel has no clicked signal. The filter lets the window see the label's mouse events, and
    // eventFilter picks out the release.
    lblCompany->installEventFilter(this);

    Command1 = new QPushButton("Ok", this);
    placeTwips(Command1, 5640, 2640, 1215, 735);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);

    lblWarning = new QLabel("", this);
    placeTwips(lblWarning, 240, 3600, 6855, 315);
    QFont small("Arial");
    small.setPointSizeF(8.25);
    lblWarning->setFont(small);
    QPalette band = lblWarning->palette();
    band.setColor(QPalette::Window, QColor(0, 0, 0x80));
    band.setColor(QPalette::WindowText,
                  readableOn(palette().color(QPalette::HighlightedText), band.color(QPalette::Window)));
    lblWarning->setPalette(band);
    lblWarning->setAutoFillBackground(true);
    centreOnScreen(this);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblCompany && event->type() == QEvent::MouseButtonRelease)
        lblCompany_Click();
    // The click is passed on as well, so the label still gets its normal handling.
    return QWidget::eventFilter(watched, event);
}

void Form1::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Command1_Click();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Form1::Command1_Click()
{
    // Hiding keeps the object and its children alive, so a pointer to this window stays valid for
    // the next show().
    hide();
}

void Form1::lblCompany_Click()
{
    // Whether a browser opened is not examined.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(ProductWebPage)));
}
