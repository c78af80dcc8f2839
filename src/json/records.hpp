// Every record of the program with its JSON form (see json/record.hpp for the rules).
#pragma once

#include "json/records/api_key.hpp"
#include "json/records/conversation.hpp"
#include "json/records/desktop.hpp"
#include "json/records/remote.hpp"
#include "json/records/services.hpp"
#include "json/records/transcription.hpp"
#include "json/records/user.hpp"
#include "json/records/user_preferences.hpp"
#include "json/records/vocabulary.hpp"
