#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

/// The About box: product, version, platform, logo and a link to the product's web page.
/// Modeless; "Ok" hides it and the next showing presents the same window.
class Form1 final : public QWidget
{
    Q_OBJECT

  public:
    explicit Form1(QWidget* parent = nullptr);

    QLabel* imgLogo;
    QLabel* lblCompanyProduct;
    QLabel* lblProductName;
    QLabel* lblPlatform;
    QLabel* lblVersion;
    QLabel* lblCompany;
    QPushButton* Command1;
    QLabel* lblWarning;

    void Command1_Click();
    void lblCompany_Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Escape and Return close the box, as Ok does: what a keyboard user expects of it.
    void keyPressEvent(QKeyEvent* event) override;
};
