#pragma once

// The program's end cuts every serial and UDP transfer short: one waiting for
// its reply gives up at once, and none starts, until the cut is lifted. So
// the quit ends the workers, retired ones too, without waiting out any
// response time-out. Any thread.
namespace TransferCut {

void cut();
void lift();
bool active();
// Readable while transfers are cut: a wait for a reply watches it too.
int descriptor();

} // namespace TransferCut
