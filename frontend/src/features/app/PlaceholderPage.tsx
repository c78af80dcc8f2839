// A page whose content has not been built yet: its title only, in the page kit's column.
import { Message } from "../../i18n/Message";
import type { TextDescriptor } from "../../i18n/messageId";
import { PageColumn } from "../../kit/Page";

export function PlaceholderPage({ title }: { title: TextDescriptor }) {
  return <PageColumn title={<Message descriptor={title} />} />;
}
