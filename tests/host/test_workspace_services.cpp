// The host services a tool calls for dropped workspace variables: the drag
// payload, the variable lookup and the record conversion.

#include <gtest/gtest.h>

#include <QMimeData>
#include <memory>

#include "quilmo/Errors.h"
#include "quilmo/WorkspaceDrag.h"
#include "quilmo/utils/DataDict.h"
#include "quilmo/utils/Utils.h"

// The payload carries the variable in two forms: as plain text with the "ws." prefix for drop
// targets that read only text, and as the raw bytes of the bare name under the workspace MIME
// type.
TEST(WorkspaceDrag, PayloadNamesTheVariableAsTextAndUnderItsOwnType) {
    std::unique_ptr<QMimeData> data(quilmo::make_workspace_drag_data("seg_1"));
    EXPECT_EQ(data->text(), "ws.seg_1");
    EXPECT_TRUE(data->hasFormat(quilmo::kWorkspaceVariableMimeType));
    EXPECT_EQ(data->data(quilmo::kWorkspaceVariableMimeType), QByteArray("seg_1"));
}

// Matching is case-sensitive and anchored at the start, and nothing is trimmed. So " ws.oct"
// fails, "ws. a b " yields " a b " with its spaces kept, and a bare "ws." yields an empty name
// rather than nullopt.
TEST(WorkspaceDrag, OnlyTheExactPrefixNamesAVariable) {
    struct Case {
        const char* text;
        std::optional<QString> name;
    };
    const Case cases[] = {{"ws.oct", QString("oct")}, {"ws.", QString("")}, {"ws. a b ", QString(" a b ")},
                          {"WS.oct", std::nullopt}, {" ws.oct", std::nullopt}, {"oct", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(quilmo::workspace_variable_from_text(c.text), c.name) << c.text;
}

TEST(WorkspaceLookup, FindsTheExactNameAndSaysWhatIsMissing) {
    quilmo::Workspace ws;
    ws.insert_or_assign("a", quilmo::Value(1));
    ws.insert_or_assign("b", quilmo::Value("text"));
    EXPECT_EQ(quilmo::utils::Utils::get_var_from_ws_with_var_name(ws, "b").as_string(), "text");
    // Every miss must throw KeyError carrying the requested key and a message that counts the
    // workspace's two entries. That includes the empty name and a name that differs only in case.
    for (const char* missing : {"", "A", "c"}) {
        try {
            quilmo::utils::Utils::get_var_from_ws_with_var_name(ws, missing);
            // Reached only if the lookup returned instead of throwing.
            ADD_FAILURE() << missing;
        } catch (const quilmo::KeyError& e) {
            EXPECT_EQ(e.key(), missing);
            EXPECT_EQ(std::string(e.what()),
                      "the workspace has no variable named '" + std::string(missing) + "' (it holds 2 variables)");
        }
    }
}

// from_dict hands back an existing CurveData pointer unchanged, while a map is converted field by
// field into a new record.
TEST(RecordConversion, TakesRecordsAsTheyAreAndMapsByTheirFields) {
    auto record = std::make_shared<quilmo::CurveData>();
    EXPECT_EQ(quilmo::utils::DataDict::from_dict(quilmo::Value(record)), record);

    quilmo::ValueMap curves;
    curves.insert_or_assign("ILM", quilmo::Value(quilmo::make_array(quilmo::Array({{1, 2, 3}, {4, 5, 6}}))));
    quilmo::ValueMap fields;
    fields.insert_or_assign("curves", quilmo::Value(curves));
    fields.insert_or_assign("permute", quilmo::Value("0,2,1"));
    fields.insert_or_assign("volume_size", quilmo::Value(quilmo::ValueList{2, 9, 3}));
    const auto converted = quilmo::utils::DataDict::from_dict(quilmo::Value(fields));
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->permute, "0,2,1");
    EXPECT_EQ(converted->volume_size, (std::vector<std::size_t>{2, 9, 3}));
    // Row 1, column 2 of the 2x3 array {{1,2,3},{4,5,6}} is 6.
    EXPECT_EQ(converted->curves.at("ILM")(1, 2), 6.0);

    // An integer, an empty map and a bare three-dimensional array are each rejected with
    // runtime_error.
    for (const quilmo::Value& bad : {quilmo::Value(5), quilmo::Value(quilmo::ValueMap{}),
                                     quilmo::Value(quilmo::make_array(quilmo::Array::from_shape({2, 2, 2})))})
        EXPECT_THROW(quilmo::utils::DataDict::from_dict(bad), std::runtime_error) << bad.kind_name();
}
