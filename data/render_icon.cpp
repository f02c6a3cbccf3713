// Renders the program's SVG icon as PNG files of the sizes the hicolor theme wants, at build
// time, so the bitmaps never drift from the drawing.
// Usage: render_icon ICON.svg OUTPUT_FOLDER SIZE...  (writes OUTPUT_FOLDER/SIZExSIZE.png)

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "Usage: render_icon ICON.svg OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = QString(argv[i]).toInt();
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        const QString out = QString("%1/%2x%2.png").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        if (image.isNull() || !image.save(out, "PNG")) {
            std::fprintf(stderr, "render_icon: cannot render %s at %d: %s\n", argv[1], size,
                         qPrintable(reader.errorString()));
            return 1;
        }
    }
    return 0;
}
