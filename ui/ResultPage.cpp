#include "ResultPage.h"
#include "engine/ThumpwrightProcessor.h"

ResultPage::ResultPage (ThumpwrightProcessor& p, std::function<void()> backCallback)
    : processor (p), onBack (std::move (backCallback))
{
}

ResultPage::~ResultPage() = default;
