// The accessibility rules over a fake element tree: text-field offsets in UTF-16 units, the
// selection, editability, and the screen-context walk with its bounds, order and de-duplication.
#include "platform/accessibility.hpp"

#include "../support/captured_log.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace qorda::platform::a11y;
using qorda::TextFieldInfo;

namespace {

// A node of the fake tree; elements are views onto nodes, so a walk can ask for them many times.
struct Node {
    ControlKind kind = ControlKind::Other;
    bool kind_fails = false;
    std::string name, value, help;
    bool password = false;
    std::optional<TextState> text;
    bool children_fail = false;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    Node* add(ControlKind k, std::string n = {}) {
        children.push_back(std::make_unique<Node>());
        Node* c = children.back().get();
        c->kind = k;
        c->name = std::move(n);
        c->parent = this;
        return c;
    }
};

class FakeElement : public Element {
public:
    explicit FakeElement(Node* n) : n_(n) {}
    std::expected<ControlKind, std::string> kind() override {
        if (n_->kind_fails) return std::unexpected(std::string("no kind"));
        return n_->kind;
    }
    std::optional<std::string> name() override { return opt(n_->name); }
    std::optional<std::string> value() override { return opt(n_->value); }
    std::optional<std::string> help_text() override { return opt(n_->help); }
    bool is_password() override { return n_->password; }
    std::expected<std::unique_ptr<Element>, std::string> parent() override {
        if (!n_->parent) return std::unique_ptr<Element>();
        return std::unique_ptr<Element>(std::make_unique<FakeElement>(n_->parent));
    }
    std::expected<std::size_t, std::string> child_count() override {
        if (n_->children_fail) return std::unexpected(std::string("children unreadable"));
        return n_->children.size();
    }
    std::unique_ptr<Element> child(std::size_t i) override {
        return std::make_unique<FakeElement>(n_->children.at(i).get());
    }
    std::expected<TextState, std::string> text() override {
        if (!n_->text) return std::unexpected(std::string("no text interface"));
        return *n_->text;
    }

private:
    static std::optional<std::string> opt(const std::string& s) {
        if (s.empty()) return std::nullopt;
        return s;
    }
    Node* n_;
};

std::optional<std::string> context_of(Node* focused) {
    FakeElement e(focused);
    auto r = screen_context_of(e);
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
}

TEST(TextFieldInfo, OffsetsAreUtf16UnitsOfTheFirstRange) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        std::optional<std::uint64_t> cursor, length;
    };
    // "héllo 👋 world": é is one unit, the emoji two.
    const Case cases[] = {
        {"ab", {{2, 2}}, 2, 0},
        {"éa", {{1, 1}}, 1, 0},
        {"héllo 👋 world", {{8, 13}}, 9, 5},
        {"héllo 👋 world", {{13, 8}}, 9, 5},
        {"👋👋", {{0, 2}}, 0, 4},
        {"abc", {}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Node n;
        n.kind = ControlKind::Edit;
        n.text = TextState{c.text, c.ranges};
        FakeElement e(&n);
        TextFieldInfo info = read_text_field_info(e);
        EXPECT_EQ(info.cursor_position, c.cursor) << c.text;
        EXPECT_EQ(info.selection_length, c.length) << c.text;
        EXPECT_EQ(info.text_content, std::optional<std::string>(c.text));
    }
}

TEST(TextFieldInfo, WithoutTextEverythingIsNullAndTheCauseLogged) {
    qorda::testing::CapturedLog log;
    Node button;
    button.kind = ControlKind::ValueBearing;
    FakeElement e(&button);
    EXPECT_EQ(read_text_field_info(e), TextFieldInfo{});
    EXPECT_TRUE(log.has("Error getting text field info: no text interface"));
    // The selection read stays silent.
    std::size_t before = log.lines.size();
    EXPECT_EQ(read_selected_text(e), std::nullopt);
    EXPECT_EQ(log.lines.size(), before);
}

TEST(Password, FieldsAreNeverRead) {
    Node window;
    window.kind = ControlKind::Window;
    window.name = "Login";
    Node* panel = window.add(ControlKind::Container, "Form");
    Node* secret = panel->add(ControlKind::Edit, "Password");
    secret->password = true;
    secret->value = "hunter2";
    secret->text = TextState{"hunter2", {{0, 7}}};
    FakeElement e(secret);
    EXPECT_EQ(read_text_field_info(e), TextFieldInfo{});
    EXPECT_EQ(read_selected_text(e), std::nullopt);
    auto context = context_of(secret);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->find("hunter2"), std::string::npos);
    EXPECT_EQ(*context, "Password\nForm\n[Window: Login]");
}

TEST(SelectedText, TheFirstRangesText) {
    Node n;
    n.text = TextState{"héllo 👋 world", {{8, 13}}};
    FakeElement e(&n);
    EXPECT_EQ(read_selected_text(e), "world");
    n.text = TextState{"abc", {{1, 1}}};
    EXPECT_EQ(read_selected_text(e), std::nullopt);  // a caret alone selects nothing
}

TEST(Editable, EditAndDocumentAlwaysOthersByTheirText) {
    struct Case {
        ControlKind kind;
        bool has_text;
        bool editable;
    };
    const Case cases[] = {{ControlKind::Edit, false, true},
                          {ControlKind::Document, false, true},
                          {ControlKind::ValueBearing, true, true},
                          {ControlKind::ValueBearing, false, false}};
    for (const Case& c : cases) {
        Node n;
        n.kind = c.kind;
        if (c.has_text) n.text = TextState{"x", {}};
        FakeElement e(&n);
        EXPECT_EQ(check_focused_element_editable(e), c.editable);
    }
}

TEST(ScreenContext, ButtonInADialog) {
    Node dialog;
    dialog.kind = ControlKind::Window;
    dialog.name = " Save changes? ";
    Node* pane = dialog.add(ControlKind::Container, "Buttons");
    Node* save = pane->add(ControlKind::ValueBearing, "Save");
    save->help = "Saves the file";
    Node* x = pane->add(ControlKind::ValueBearing, "X");  // one character: a line of its own
    x->value = "X";                                       // equal to the name: once
    pane->add(ControlKind::Skipped, "an image");          // left out with its subtree
    Node* list = pane->add(ControlKind::Container, "Recent");
    list->add(ControlKind::ValueBearing, "a.txt");
    list->add(ControlKind::ValueBearing, "Save");  // a repeat: kept once, first place
    Node* unreadable = pane->add(ControlKind::ValueBearing, "ghost");
    unreadable->kind_fails = true;
    Node* q = dialog.add(ControlKind::Container, "Q");  // an ancestor-side name of one byte
    Node* focused = q->add(ControlKind::ValueBearing, "Cancel");
    (void)save;
    EXPECT_EQ(context_of(focused), "Cancel\n[Window: Save changes?]");
    EXPECT_EQ(context_of(x), "X\nButtons\nSave\nSaves the file\nRecent\na.txt\n[Window: Save changes?]");
}

TEST(ScreenContext, TheWalkKeepsItsBounds) {
    // 100 children of the first ancestor: only 80 are visited.
    {
        Node root;
        root.kind = ControlKind::Window;
        root.name = "W";
        Node* parent = root.add(ControlKind::Container, "Parent");
        Node* focused = parent->add(ControlKind::ValueBearing, "f");
        for (int i = 1; i < 100; ++i) parent->add(ControlKind::ValueBearing, "c" + std::to_string(i));
        auto text = *context_of(focused);
        EXPECT_NE(text.find("\nc79\n"), std::string::npos);
        EXPECT_EQ(text.find("c80"), std::string::npos);
    }
    // 40 children of a container: 30 are visited.
    {
        Node root;
        root.kind = ControlKind::Window;
        root.name = "W";
        Node* parent = root.add(ControlKind::Container, "Parent");
        Node* focused = parent->add(ControlKind::ValueBearing, "f");
        Node* box = parent->add(ControlKind::Container, "Box");
        for (int i = 0; i < 40; ++i) box->add(ControlKind::ValueBearing, "i" + std::to_string(i));
        auto text = *context_of(focused);
        EXPECT_NE(text.find("\ni29\n"), std::string::npos);
        EXPECT_EQ(text.find("i30"), std::string::npos);
    }
    // A chain of containers: depths 0 to 8 are described, 9 is not.
    {
        Node root;
        root.kind = ControlKind::Window;
        Node* parent = root.add(ControlKind::Container, "Parent");
        Node* focused = parent->add(ControlKind::ValueBearing, "f");
        Node* level = parent;
        for (int d = 0; d <= 10; ++d) level = level->add(ControlKind::Container, "d" + std::to_string(d));
        auto text = *context_of(focused);
        EXPECT_NE(text.find("d8"), std::string::npos);
        EXPECT_EQ(text.find("d9"), std::string::npos);
    }
    // Texts of 500 bytes or more are left out; the soft limit stops after the child that passes it.
    {
        Node root;
        root.kind = ControlKind::Window;
        Node* parent = root.add(ControlKind::Container, "Parent");
        Node* focused = parent->add(ControlKind::ValueBearing, "f");
        parent->add(ControlKind::ValueBearing, std::string(500, 'x'));
        for (int i = 0; i < 40; ++i)
            parent->add(ControlKind::ValueBearing, std::to_string(i) + std::string(450, 'y'));
        parent->add(ControlKind::ValueBearing, "never");
        auto text = *context_of(focused);
        EXPECT_EQ(text.find(std::string(500, 'x')), std::string::npos);
        EXPECT_NE(text.find("26yyy"), std::string::npos);  // the running total passes 12,000 bytes here
        EXPECT_EQ(text.find("27yyy"), std::string::npos);
        EXPECT_EQ(text.find("never"), std::string::npos);
    }
    // At most 20 ancestors are climbed.
    {
        Node root;
        root.kind = ControlKind::Window;
        root.name = "Top";
        Node* level = &root;
        for (int i = 0; i < 25; ++i) level = level->add(ControlKind::Container, "a" + std::to_string(i));
        Node* focused = level->add(ControlKind::ValueBearing, "f");
        auto text = *context_of(focused);
        EXPECT_NE(text.find("a5"), std::string::npos);  // the 20th ancestor
        EXPECT_EQ(text.find("a4\n"), std::string::npos);
        EXPECT_EQ(text.find("[Window: Top]"), std::string::npos);
    }
}

TEST(ScreenContext, AFailedChildListFailsTheWholeQuery) {
    Node root;
    root.kind = ControlKind::Window;
    Node* parent = root.add(ControlKind::Container, "Parent");
    Node* focused = parent->add(ControlKind::ValueBearing, "f");
    Node* broken = parent->add(ControlKind::Container, "Broken");
    broken->children_fail = true;
    FakeElement e(focused);
    auto r = screen_context_of(e);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "children unreadable");
}

}  // namespace
