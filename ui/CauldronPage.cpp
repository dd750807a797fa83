#include "CauldronPage.h"
#include "engine/ThumpwrightProcessor.h"

CauldronPage::CauldronPage (ThumpwrightProcessor& p) : processor (p)
{
    rebuildSlots();
}

CauldronPage::~CauldronPage() = default;

void CauldronPage::rebuildSlots() {}

void CauldronPage::refreshLocks() {}
