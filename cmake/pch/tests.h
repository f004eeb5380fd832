// Test programs and benchmarks: the widgets set and Qt Test's whole module.
#include "widgets.h"

#include <QtTest>
