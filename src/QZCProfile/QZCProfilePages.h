#pragma once
// The account-centre pages other screens open by name (page role): the personal centre, the penalty
// detail page, the wallet, the weekly pick-up statistics and the profile details. Registered once, by the program that runs the module. Main thread.
void QZCProfileRegisterPages();
