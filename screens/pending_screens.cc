// The editing screens are not built yet; their menu entries return at once.
#include "screens/editing_screens.h"

void edit_keys() {}
