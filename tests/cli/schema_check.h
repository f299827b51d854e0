// A checker of the part of JSON Schema that docs/furlox-json.schema.json uses: type (one or a
// list, "integer" a number without fraction), enum, properties, required,
// additionalProperties false, items, minItems, maxItems, minimum, maximum, pattern and $ref
// to "#/$defs/NAME". A keyword it does not know is an error, so the schema cannot say more
// than is checked.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace furlox::test {

// Walks a JSON value and a schema side by side and gathers each departure as a line of text, so
// one run can report many faults. Check looks up the named definition and hands it to Walk, which
// calls itself for properties, array items and $ref targets, passing along one fault list and a
// growing place string. The schema is held in root_ and not changed by a check. Faults of the
// schema itself, such as an unknown keyword or a missing definition, go into the same list as
// faults of the value.
class SchemaCheck {
  public:
    explicit SchemaCheck(nlohmann::json schema) : root_(std::move(schema)) {}

    // The faults of value against definition NAME of the schema's $defs, each with its place
    // ("/starts/3/horse: ..."); none when it conforms.
    std::vector<std::string> Check(const nlohmann::ordered_json& value,
                                   const std::string& definition) const {
        std::vector<std::string> faults;
        // The copy into plain json sorts object keys, so faults come in key order, not in the
        // order of the document.
        Walk(nlohmann::json(value), Definition("#/$defs/" + definition, faults), "", faults);
        return faults;
    }

  private:
    const nlohmann::json& Definition(const std::string& ref,
                                     std::vector<std::string>& faults) const {
        // Static, because a reference to it is returned. As a schema without keywords it accepts
        // any value, so a bad reference gives just the one fault.
        static const nlohmann::json kNone = nlohmann::json::object();
        const std::string prefix = "#/$defs/";
        if (ref.rfind(prefix, 0) != 0 || !root_["$defs"].contains(ref.substr(prefix.size()))) {
            faults.push_back("schema: no definition " + ref);
            return kNone;
        }
        return root_["$defs"][ref.substr(prefix.size())];
    }

    static bool HasType(const nlohmann::json& v, const std::string& type) {
        if (type == "null") return v.is_null();
        if (type == "boolean") return v.is_boolean();
        if (type == "string") return v.is_string();
        if (type == "object") return v.is_object();
        if (type == "array") return v.is_array();
        if (type == "number") return v.is_number();
        if (type == "integer") {
            // A float without fraction counts too: 3.0 passes, 3.5 does not.
            return v.is_number_integer() ||
                   (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>());
        }
        // An unknown type name matches nothing, so the value is reported as not of that type.
        return false;
    }

    void Walk(const nlohmann::json& v, const nlohmann::json& s, const std::string& at,
              std::vector<std::string>& faults) const {
        static const std::set<std::string> kKnown{
            "$ref",       "type",     "enum",     "properties", "required", "additionalProperties",
            "items",      "minItems", "maxItems", "minimum",    "maximum",  "pattern",
            "description"};
        const auto fault = [&](const std::string& what) {
            faults.push_back((at.empty() ? "/" : at) + ": " + what);
        };
        // Done before the $ref branch returns, so an unknown keyword beside a $ref is still
        // reported. Only subschemas that some value reaches are examined.
        for (const auto& [keyword, _] : s.items()) {
            if (!kKnown.count(keyword)) fault("schema keyword " + keyword + " is not checked");
        }
        if (s.contains("$ref")) {
            Walk(v, Definition(s["$ref"].get<std::string>(), faults), at, faults);
            // Keywords standing beside $ref are not applied.
            return;
        }
        if (s.contains("type")) {
            // A single name becomes a list of one, "string" giving ["string"], so one loop serves
            // both forms.
            const nlohmann::json types =
                s["type"].is_array() ? s["type"] : nlohmann::json::array({s["type"]});
            bool any = false;
            for (const auto& t : types) any = any || HasType(v, t.get<std::string>());
            if (!any) {
                fault("is " + v.dump() + ", not of type " + s["type"].dump());
                // A value of the wrong type gets this one fault; the later checks would only add
                // noise.
                return;
            }
        }
        if (s.contains("enum")) {
            bool any = false;
            for (const auto& e : s["enum"]) any = any || e == v;
            if (!any) fault(v.dump() + " is none of " + s["enum"].dump());
        }
        // Limits are inclusive and skip other kinds of value: null under type ["number", "null"]
        // passes any minimum.
        if (v.is_number()) {
            if (s.contains("minimum") && v.get<double>() < s["minimum"].get<double>())
                fault(v.dump() + " is below " + s["minimum"].dump());
            if (s.contains("maximum") && v.get<double>() > s["maximum"].get<double>())
                fault(v.dump() + " is above " + s["maximum"].dump());
        }
        // The search accepts a match anywhere in the string: "12" is found in "a123" unless the
        // pattern has ^ and $.
        if (v.is_string() && s.contains("pattern") &&
            !std::regex_search(v.get<std::string>(), std::regex(s["pattern"].get<std::string>())))
            fault(v.dump() + " does not match " + s["pattern"].dump());
        if (v.is_object()) {
            for (const auto& r : s.value("required", nlohmann::json::array())) {
                if (!v.contains(r.get<std::string>())) fault("lacks " + r.dump());
            }
            const nlohmann::json properties = s.value("properties", nlohmann::json::object());
            for (const auto& [key, value] : v.items()) {
                // A key not listed under properties is accepted unchecked unless
                // additionalProperties is false.
                if (properties.contains(key)) {
                    Walk(value, properties[key], at + "/" + key, faults);
                } else if (s.value("additionalProperties", true) == false) {
                    fault("has the key \"" + key + "\", which the schema does not name");
                }
            }
        }
        if (v.is_array()) {
            if (s.contains("minItems") && v.size() < s["minItems"].get<std::size_t>())
                fault("has " + std::to_string(v.size()) + " items, fewer than " +
                      s["minItems"].dump());
            if (s.contains("maxItems") && v.size() > s["maxItems"].get<std::size_t>())
                fault("has " + std::to_string(v.size()) + " items, more than " +
                      s["maxItems"].dump());
            // One schema serves all items; places count from 0, so "/starts/3" is the fourth.
            if (s.contains("items")) {
                for (std::size_t i = 0; i < v.size(); ++i)
                    Walk(v[i], s["items"], at + "/" + std::to_string(i), faults);
            }
        }
    }

    nlohmann::json root_;
};

}  // namespace furlox::test
