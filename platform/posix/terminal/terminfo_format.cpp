// Terminfo's parameterised strings.
#include "terminfo_format.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <string>

namespace batkit {

namespace {

/* The evaluation of one capability: its text, where it is, the stack and
 * the variables, and what it printed. */
class evaluation {
public:
	evaluation(std::string_view text, std::initializer_list<int> parameters)
	    : text_(text)
	{
		std::size_t i = 0;
		for (const int value : parameters)
			if (i < parameters_.size())
				parameters_[i++] = value;
	}

	std::string run();

private:
	int pop() { return depth_ == 0 ? 0 : stack_[--depth_]; }
	/* A stack deeper than any capability needs drops what comes on top. */
	void push(int value)
	{
		if (depth_ < stack_.size())
			stack_[depth_++] = value;
	}
	bool more() const { return at_ < text_.size(); }
	char next() { return more() ? text_[at_++] : '\0'; }

	void code();
	void printed(char conversion, const std::string &flags);
	void binary(char operation);
	void skip_to_else_or_end(bool stop_at_else);

	std::string_view text_;
	std::size_t at_ = 0;
	std::array<int, 9> parameters_{};
	std::array<int, 32> stack_{};
	std::size_t depth_ = 0;
	std::array<int, 26> dynamic_{};
	std::array<int, 26> fixed_{};
	bool incremented_ = false;
	std::string out_;
};

std::string evaluation::run()
{
	while (more()) {
		const char c = next();
		if (c == '%')
			code();
		else
			out_ += c;
	}
	/* A character code that came out as NUL ends the text, as it ends
	 * libtinfo's. */
	return out_.substr(0, out_.find('\0'));
}

/* printf's conversion of the number popped, with flags, width and
 * precision as written. */
void evaluation::printed(char conversion, const std::string &flags)
{
	const int value = pop();
	if (conversion == 'c') {
		/* A NUL cannot be sent: 0 goes as 80h, as libtinfo sends it. */
		out_ += value == 0 ? '\x80' : static_cast<char>(value);
		return;
	}
	if (conversion == 's') /* the parameters are numbers */
		conversion = 'd';
	if (conversion == 'd' && flags.empty()) {
		out_ += std::to_string(value);
		return;
	}
	const std::string format = "%" + flags + conversion;
	char buffer[64];
	const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
	if (n > 0)
		out_.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

void evaluation::binary(char operation)
{
	const auto y = static_cast<unsigned>(pop());
	const auto x = static_cast<unsigned>(pop());
	const int sx = static_cast<int>(x);
	const int sy = static_cast<int>(y);
	int result = 0;
	switch (operation) {
	case '+':
		result = static_cast<int>(x + y);
		break;
	case '-':
		result = static_cast<int>(x - y);
		break;
	case '*':
		result = static_cast<int>(x * y);
		break;
	case '/':
		result = sy == 0 || (sy == -1 && sx == INT_MIN) ? 0 : sx / sy;
		break;
	case 'm':
		result = sy == 0 || (sy == -1 && sx == INT_MIN) ? 0 : sx % sy;
		break;
	case '&':
		result = static_cast<int>(x & y);
		break;
	case '|':
		result = static_cast<int>(x | y);
		break;
	case '^':
		result = static_cast<int>(x ^ y);
		break;
	case '=':
		result = sx == sy;
		break;
	case '>':
		result = sx > sy;
		break;
	case '<':
		result = sx < sy;
		break;
	case 'A':
		result = sx != 0 && sy != 0;
		break;
	case 'O':
		result = sx != 0 || sy != 0;
		break;
	default:
		break;
	}
	push(result);
}

/* After a test that failed (stop_at_else), on to its else part or the end
 * of the conditional; after a then part, on past the end.  Conditionals
 * inside are passed over whole. */
void evaluation::skip_to_else_or_end(bool stop_at_else)
{
	int depth = 0;
	while (more()) {
		if (next() != '%')
			continue;
		const char c = next();
		if (c == '?') {
			++depth;
		} else if (c == ';') {
			if (depth-- == 0)
				return;
		} else if (c == 'e' && depth == 0 && stop_at_else) {
			return;
		}
	}
}

void evaluation::code()
{
	const char c = next();
	switch (c) {
	case '%':
		out_ += '%';
		return;
	case 'c':
	case 's':
	case 'd':
	case 'o':
	case 'x':
	case 'X':
		printed(c, "");
		return;
	case 'p': {
		const char digit = next();
		if (digit >= '1' && digit <= '9')
			push(parameters_[static_cast<std::size_t>(digit - '1')]);
		return;
	}
	case 'P':
	case 'g': {
		const char name = next();
		int *variable = name >= 'a' && name <= 'z' ? &dynamic_[static_cast<std::size_t>(name - 'a')]
		    : name >= 'A' && name <= 'Z'           ? &fixed_[static_cast<std::size_t>(name - 'A')]
		                                           : nullptr;
		if (variable == nullptr)
			return;
		if (c == 'P')
			*variable = pop();
		else
			push(*variable);
		return;
	}
	case '\'': {
		push(static_cast<unsigned char>(next()));
		next(); /* the closing quote */
		return;
	}
	case '{': {
		int value = 0;
		bool negative = false;
		if (more() && text_[at_] == '-') {
			negative = true;
			++at_;
		}
		while (more() && text_[at_] >= '0' && text_[at_] <= '9')
			value = value * 10 + (next() - '0');
		if (more() && text_[at_] == '}')
			++at_;
		push(negative ? -value : value);
		return;
	}
	case 'l':
		pop();
		push(0); /* the length of a string: the parameters are numbers */
		return;
	case '+':
	case '-':
	case '*':
	case '/':
	case 'm':
	case '&':
	case '|':
	case '^':
	case '=':
	case '>':
	case '<':
	case 'A':
	case 'O':
		binary(c);
		return;
	case '!':
		push(pop() == 0);
		return;
	case '~':
		push(static_cast<int>(~static_cast<unsigned>(pop())));
		return;
	case 'i': /* once, however often it is written */
		if (!incremented_) {
			parameters_[0] += 1;
			parameters_[1] += 1;
		}
		incremented_ = true;
		return;
	case '?':
	case ';':
		return;
	case 't':
		if (pop() == 0)
			skip_to_else_or_end(true);
		return;
	case 'e':
		skip_to_else_or_end(false);
		return;
	default:
		break;
	}
	/* %[[:]flags][width[.precision]]conversion */
	std::string flags;
	--at_;
	if (more() && text_[at_] == ':')
		++at_;
	while (more() && std::string_view("-+# ").find(text_[at_]) != std::string_view::npos)
		flags += next();
	while (more() && ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.'))
		flags += next();
	const char conversion = next();
	if (std::string_view("doxXs").find(conversion) != std::string_view::npos && conversion != '\0')
		printed(conversion, flags);
}

} // namespace

std::string terminfo_format(std::string_view capability, std::initializer_list<int> parameters)
{
	return evaluation(capability, parameters).run();
}

} // namespace batkit
