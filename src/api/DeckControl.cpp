/*
 * Builds the default status text from a fresh snapshot on every call.
 */
#include "api/DeckControl.h"

#include "api/RequestRouting.h"

std::string DeckControl::status_body()
{
    return status_json(status_snapshot());
}
