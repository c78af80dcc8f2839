// Lets a page put content into the header bar of the page frame.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

interface HeaderSlot {
  content: ReactNode;
  setContent(content: ReactNode): void;
}

const HeaderSlotContext = createContext<HeaderSlot>({ content: null, setContent: () => undefined });

export function HeaderSlotProvider({ children }: { children: ReactNode }) {
  const [content, setContent] = useState<ReactNode>(null);
  return <HeaderSlotContext.Provider value={{ content, setContent }}>{children}</HeaderSlotContext.Provider>;
}

export function useHeaderSlotContent(): ReactNode {
  return useContext(HeaderSlotContext).content;
}

/** Shows `content` in the header while the calling page is on screen. */
export function useHeaderContent(content: ReactNode): void {
  const { setContent } = useContext(HeaderSlotContext);
  useEffect(() => {
    setContent(content);
    return () => setContent(null);
  }, [content, setContent]);
}
