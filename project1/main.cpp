// Haftperlen: grows an aggregate of equal discs by ballistic aggregation and
// draws it as it grows.
#include <QApplication>

#include "random_source.h"
#include "unit1.h"

int main(int argc, char **argv)
{
    // Seeded once, from the clock; runs never reseed.
    aggregation::Randomize();

    QApplication application(argc, argv);
    TForm1 form(aggregation::processRandom());
    Form1 = &form;
    form.show();
    const int status = application.exec();
    Form1 = nullptr;
    return status;
}
