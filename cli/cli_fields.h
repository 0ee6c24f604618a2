// The fields of the customization as kanatune get and set name them: a
// setting, a function or a colour by the name show prints, or as mode.N,
// key.NN and color.N by the numbers show and its JSON give; their values as
// show prints them.
#ifndef KANATUNE_CLI_CLI_FIELDS_H_
#define KANATUNE_CLI_CLI_FIELDS_H_

#include <cstdint>
#include <string>

enum FieldKind : int16_t { FIELD_MODE, FIELD_KEY, FIELD_COLOR };

struct Field {
  FieldKind kind;
  int16_t index;  // the setting 0..7, the function 0..44, the colour 0..7
};

enum FieldLookup : int16_t {
  FIELD_FOUND = 0,
  FIELD_UNKNOWN = -1,
  FIELD_AMBIGUOUS = -2,  // a setting's and a colour's name alike: mode.N or color.N tells
};

// name in Shift-JIS.
FieldLookup find_field(const std::string& name, Field* field);

// The field's value in custom_data as show prints it, in Shift-JIS; a
// function without a key is "" as on the key screen.
std::string field_value_text(Field field);
// The value held: the setting's byte, the KeyCode, the TextAttr.
uint16_t field_value(Field field);
void set_field_value(Field field, uint16_t value);

// A value in Shift-JIS for the field: a setting's option; a key as show
// prints it ("^D", "@F6", "&XFER", "ESC"), as "CTRL+D", "SHIFT+F6",
// "GRPH+XFER", or "NONE" or nothing for no key; a colour and "反転" and
// "下線" after it. False when it is none of them.
bool parse_field_value(Field field, const std::string& text, uint16_t* value);

#endif  // KANATUNE_CLI_CLI_FIELDS_H_
