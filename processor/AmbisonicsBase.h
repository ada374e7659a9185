#pragma once

// Holds the highest ambisonic order an instance offers; it sizes the gain vectors
// and ends the range of the "order" parameter.
class AmbisonicsBase
{
protected:
    int maxOrder = 7;
};
