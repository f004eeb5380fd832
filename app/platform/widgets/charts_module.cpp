/*
 * Opens the charts module by its library name on request.
 */
#include "platform/widgets/charts_module.h"

#include "platform/lazy_module.h"

ChartsModule *ChartsModule::get() { return lazyModule<ChartsModule>("mv_module_charts"); }
